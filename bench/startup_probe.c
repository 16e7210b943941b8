/* Measures how long a program takes from launch until its first top-level window is mapped on
 * the X server, then ends it. Usage: startup_probe PROGRAM [ARGS...]; prints milliseconds. */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Uses the monotonic clock, so changes to the wall clock cannot skew the interval; the result is
   in milliseconds. */
static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    /* MapNotify arrives for every top-level window mapped by any client; XSync puts the selection
       in force before the fork, so an early map is not missed. */
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        /* If exec fails, no window appears and the probe ends at the timeout. */
        _exit(127);
    }
    double shown = -1;
    while (shown < 0) {
        /* After 30000 ms without a map, shown stays -1, which is reported as failure. */
        if (now_ms() - start > 30000)
            break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && shown < 0)
                shown = now_ms() - start;
        }
        /* Polls instead of blocking in XNextEvent, so the timeout is still checked. */
        if (shown < 0)
            usleep(200);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    if (shown < 0) {
        fprintf(stderr, "no window was shown\n");
        return 1;
    }
    printf("%.1f\n", shown);
    return 0;
}
