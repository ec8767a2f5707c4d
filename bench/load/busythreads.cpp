// Keeps threads busy until the process is ended: as many as the cores unless a count is given. bench/compare.sh
// runs it beside the benchmarks for the figures of a loaded machine, as a build or a browser loads a desktop.

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : long(std::thread::hardware_concurrency());
    if (count < 1) {
        std::fprintf(stderr, "usage: ost_busy_threads [threads]\n");
        return 2;
    }
    std::vector<std::thread> threads;
    for (long i = 0; i < count; ++i)
        threads.emplace_back([] {
            volatile double x = 1.0;
            for (;;)
                x = x * 0.999999 + 1e-6;
        });
    for (std::thread &t : threads)
        t.join();
}
