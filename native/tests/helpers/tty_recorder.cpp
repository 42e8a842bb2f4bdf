// The program a desktop test runs inside a real terminal emulator: it records every byte the
// terminal hands it, as a shell would receive a paste. Usage: tty_recorder FILE. The terminal's
// line discipline is set to pass each byte at once and as it is (no line editing, no echo, no
// literal-next key, so a stray Control+V arrives as the byte 0x16) while Control+C still
// interrupts: an interrupt is written to FILE as "<SIGINT>". FILE is created once the terminal is
// set up, so its existence says the recorder is ready.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/drop_result.h"

namespace {

int g_out = -1;

void on_interrupt(int) {
    static const char marker[] = "<SIGINT>";
    velmora::drop_result(::write(g_out, marker, sizeof marker - 1),
                         "a signal handler has nowhere to report a lost marker");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return 1;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    mode.c_lflag |= ISIG;
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return 1;
    struct sigaction interrupt {};
    interrupt.sa_handler = &on_interrupt;
    ::sigaction(SIGINT, &interrupt, nullptr);

    const char* path = argv[1];
    g_out = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_out < 0) return 1;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 1;
        if (::write(g_out, buffer, static_cast<size_t>(got)) != got) return 1;
    }
}
