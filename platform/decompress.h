#pragma once

// Decompression of the files the app ships, with the host's own tools.

#include <string>

namespace qb::decompress {

// Writes the decompressed content of the gzip file `source` into `output`, an empty file open for
// writing, keeping runs of zeros as holes. The host's gzip decompresses, in a child process that
// dies with the app; its standard error goes to the null device. True when gzip succeeded and
// everything it wrote reached the file; false when gzip failed or the file could not be written.
// Throws std::system_error when there is no gzip to start. Blocks until gzip has ended.
bool gunzipSparse(const std::string& source, int output);

// The host's gzip: "/usr/bin/gzip", else "/bin/gzip"; empty when neither may be run.
std::string gzipProgram();

} // namespace qb::decompress
