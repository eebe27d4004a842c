/*
 * Writes the text to a dot-named file beside the target (/srv/m.prom via /srv/.m.prom.new), then
 * renames it over the target; on failure that file is unlinked and errno keeps the first cause.
 */
#include "linux/metrics_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "unix/write_all.h"

bool WriteMetricsFile(const std::string& path, const std::string& text)
{
    // A dot name, which the textfile collector (reading *.prom) passes over.
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string temporary = path.substr(0, nameAt) + "." + path.substr(nameAt) + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, text);
    const int saved = errno;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        // A failed write's errno was saved before close could change it.
        const int reason = written ? errno : saved;
        unlink(temporary.c_str());
        errno = reason;
        return false;
    }
    return true;
}
