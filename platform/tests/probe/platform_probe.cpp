// A second program for the platform tests. It is built with a version stamp
// of its own, and takes a named lock on request:
//   platform_probe lock <name>   prints "locked" and holds the lock until
//                                its standard input closes, or prints
//                                "busy" and exits with 3.
#include "platform/instance_lock.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "lock") != 0)
        return 2;
    if (!take_instance_lock(QString::fromLocal8Bit(argv[2]))) {
        std::puts("busy");
        return 3;
    }
    std::puts("locked");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
