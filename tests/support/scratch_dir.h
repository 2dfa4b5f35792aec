// The one scratch folder of a test program: where its tests write the files
// they make. Which files, and what is in them, is left to each test.
#pragma once

#include <string>

namespace zeth2pas::testing {

/// The test program's own scratch folder, made on the first call as
/// zeth2pas-test-XXXXXX under TMPDIR (or /tmp where TMPDIR is unset or
/// empty). It is removed when the program ends with every test passed, and
/// kept, and named on standard error, after a failure. When it cannot be
/// made the calling test fails with the reason and the program ends at
/// once with status 1: no test may write anywhere else in its place.
const std::string& ScratchDir();

}  // namespace zeth2pas::testing
