/*
 * Readies platform, error report and output before fetching the arguments.
 */
#include "start_up.h"

#include "error_report.h"
#include "platform.h"

namespace zeth2pas {

std::vector<std::string> StartRun(int argc, char** argv, OutputWriter& out) {
  platform::StartUp();
  InitRunErrorReport();
  // `out` must outlive the run, since a later report flushes it.
  SetPendingOutputHook(OutputWriter::FlushWriterQuietly, &out);
  out.FitToPipe();
  return platform::Arguments(argc, argv);
}

}  // namespace zeth2pas
