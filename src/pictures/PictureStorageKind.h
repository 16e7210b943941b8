#pragma once
// How a picture opened from a file is stored: as the decoded raster, or as the file itself.

#include "PictureFile.h"

#include <QByteArray>

namespace PictureStorageKind {

enum class Mode {
    /// The decoded picture, deflated (the blob every version of the program reads).
    Raster,
    /// The opened file's bytes, unchanged: a fraction of the raster's size, no second lossy
    /// encoding on export.
    Original,
};

/// The setting `Pictures/Storage` in Morvana.conf: "raster" gives Mode::Raster, anything else
/// (unset included) Mode::Original: a picture opened from a file is kept as that file unless the
/// studio asks for the raster. Read anew on every call, so a changed setting applies to the next
/// picture stored. A picture that exists only as pixels (changed in the editor) is stored as a
/// raster whatever the setting.
Mode mode();

/// The blob of a picture file just opened, in `mode`. An `original` blob that cannot be made (no
/// memory) falls back to the raster. Empty only when memory for either cannot be had.
QByteArray blobOf(const PictureFile::Opened& opened, Mode mode);

} // namespace PictureStorageKind
