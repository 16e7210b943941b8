// The resource files are attached to this library by CMake; this unit only gives the library a
// translation unit of its own.
namespace morvana_resources {
int anchor = 0;
}
