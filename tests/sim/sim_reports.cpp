// What the tool reports of its jobs, recorded apart from the platform calls:
// a report is no Windows call, so it costs the scenarios' call logs nothing.
#include "sim_internal.h"

namespace sim {

const std::vector<HeldLongReport>& HeldLongReports()
{
    return detail::W().heldLong;
}

const std::vector<std::string>& JobsStarting()
{
    return detail::W().jobsStarting;
}

const std::vector<JobRecord>& JobsEnded()
{
    return detail::W().jobsEnded;
}

}  // namespace sim

void ReportJobStarting(const char* fullPath)
{
    sim::detail::W().jobsStarting.emplace_back(fullPath);
}

void ReportJobEnded(const JobReport& report)
{
    sim::detail::W().jobsEnded.push_back(sim::JobRecord{report.fullPath, report.end, report.code,
                                                        report.fate, report.succeeded,
                                                        sim::detail::W().now});
}

void ReportHeldLong(const char* fullPath)
{
    sim::detail::W().heldLong.push_back(sim::HeldLongReport{fullPath, sim::detail::W().now});
}
