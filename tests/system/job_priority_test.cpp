// A job's priority holds against other sessions: with the kernel's autogroup
// scheduling each session is a scheduling group of its own, so a job in its
// own session at the idle priority would take as much CPU as a busy loop in
// any other session unless its group takes the nice value too.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "system_fixture.h"

namespace {

using namespace std::chrono_literals;

// Why the kernel does not put sessions in groups of their own, or empty when
// it does.
std::string WhyNoAutogroup()
{
    std::ifstream enabled("/proc/sys/kernel/sched_autogroup_enabled");
    int on = 0;
    if (!(enabled >> on)) {
        return "the kernel has no autogroup scheduling "
               "(/proc/sys/kernel/sched_autogroup_enabled missing)";
    }
    if (on == 0) {
        return "autogroup scheduling is off (/proc/sys/kernel/sched_autogroup_enabled is 0)";
    }
    return {};
}

// The user and system time that process `pid` has had, in clock ticks; -1
// when it cannot be read.
long long CpuTicks(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // After the name: state is field 3, utime 14 and stime 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stoll(field);
        }
    }
    return ticks;
}

bool PinTo(pid_t pid, std::size_t cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(pid, sizeof set, &set) == 0;
}

// A CPU this test may run on: the lowest of its affinity mask.
std::size_t SomeAllowedCpu()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            return cpu;
        }
    }
    return 0;
}

// A busy loop in a session of its own on `cpu`, as any other user's work
// would be: ended (and reaped) with the object.
class RivalLoop {
   public:
    explicit RivalLoop(std::size_t cpu)
    {
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            PinTo(0, cpu);
            volatile unsigned turn = 0;
            for (;;) {
                turn = turn + 1;
            }
        }
    }
    ~RivalLoop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RivalLoop(const RivalLoop&) = delete;
    RivalLoop& operator=(const RivalLoop&) = delete;
    pid_t Pid() const
    {
        return pid_;
    }

   private:
    pid_t pid_ = -1;
};

class JobPriorityTest : public SystemTest {};

// The job at the idle priority and a busy loop in another session share one
// CPU; the job must get a small part of it. A group at nice 19 weighs 15
// against 1024 at nice 0, about 1.5 % of the CPU; without the group's nice
// value the two sessions would share it half and half.
TEST_F(JobPriorityTest, IdleJobYieldsTheCpuToABusyLoopInAnotherSession)
{
    if (const std::string why = WhyNoAutogroup(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::size_t cpu = SomeAllowedCpu();
    RivalLoop rival(cpu);
    ASSERT_GT(rival.Pid(), 0);
    const fs::path release = root.path / "release";
    auto tool = Start("1,-1,0");
    WriteFile(drop / "spin.txt", "spin-until " + release.string() + "\n");
    ASSERT_TRUE(WaitUntil([&] { return !Records().empty(); })) << tool->Stderr();
    const pid_t job = Records()[0].pid;
    ASSERT_TRUE(PinTo(job, cpu));
    ASSERT_EQ(Records()[0].nice, 19);

    // Measured over as much CPU time as the two have had together, not over a
    // span of the clock: a busy machine gives the pair less of the CPU.
    constexpr long long MeasuredTicks = 150;
    const long long jobStart = CpuTicks(job);
    const long long rivalStart = CpuTicks(rival.Pid());
    ASSERT_GE(jobStart, 0);
    ASSERT_GE(rivalStart, 0);
    long long jobTicks = 0;
    long long rivalTicks = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            jobTicks = CpuTicks(job) - jobStart;
            rivalTicks = CpuTicks(rival.Pid()) - rivalStart;
            return jobTicks + rivalTicks >= MeasuredTicks;
        },
        120s))
        << "job " << jobTicks << " ticks, busy loop " << rivalTicks;
    const double jobShare =
        static_cast<double>(jobTicks) / static_cast<double>(jobTicks + rivalTicks);
    std::cout << "idle job " << jobTicks << " ticks, busy loop in another session " << rivalTicks
              << " ticks: the job's share " << jobShare << '\n';
    EXPECT_LT(jobShare, 0.15) << "job " << jobTicks << " ticks, busy loop " << rivalTicks;

    WriteFile(release, "");
    EXPECT_TRUE(WaitForJobLine(*tool, drop / "spin.txt", "exit code 0, ", ", deleted"))
        << tool->Stderr();
    Stop(*tool);
}

}  // namespace
