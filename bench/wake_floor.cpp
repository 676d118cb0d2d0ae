// The CPU a process spends on nothing but waking up: a poll() loop on a
// timer that fires RATE times a second, no work per wake. It is the floor
// under any program that must wake that often, whatever it does when awake;
// on a virtual machine each sleep and wake costs far more than on bare metal.
//
//   wake_floor [RATE] [SECONDS]     (default 80 wakes/s for 30 s)
//
// The monitor wakes about 80 times a second while linked: once per frame the
// ECU sends (about 40 a second) and once per 25 ms link tick.

#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    const int rate = argc > 1 ? std::atoi(argv[1]) : 80;
    const int secs = argc > 2 ? std::atoi(argv[2]) : 30;
    if (rate <= 0 || rate > 10000 || secs <= 0) {
        std::fprintf(stderr, "usage: wake_floor [RATE 1..10000] [SECONDS]\n");
        return 2;
    }
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) {
        std::perror("timerfd_create");
        return 1;
    }
    const long periodNs = 1000000000L / rate;
    const itimerspec every{{periodNs / 1000000000L, periodNs % 1000000000L},
                          {periodNs / 1000000000L, periodNs % 1000000000L}};
    ::timerfd_settime(fd, 0, &every, nullptr);

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const double start = now();
    long wakes = 0;
    while (now() - start < secs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) > 0) {
            std::uint64_t expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) == sizeof expirations)
                ++wakes;
        }
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double wall = now() - start;
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime)
                       - seconds(before.ru_stime);
    std::printf("%ld wakes in %.0f s (%.0f/s): %.2f %% of one core, %.1f us a wake\n", wakes, wall,
                wakes / wall, 100 * cpu / wall, wakes ? 1e6 * cpu / wakes : 0.0);
    ::close(fd);
    return 0;
}
#else
int main()
{
    std::fprintf(stderr, "needs Linux (timerfd)\n");
    return 1;
}
#endif
