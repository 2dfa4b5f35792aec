// The outline's rules read plainly, one byte and one record at a time: the
// yardstick that tests and the fuzzer hold the fast reader and translator
// to. It owns no rule of its own; speed is left to the converter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeth2pas::testing {

/// The quoted text of an add line for `text`: apostrophes doubled, a break
/// before each character whose position is a multiple of 79. Cannot fail.
std::string PlainLiteral(std::string_view text);

/// Every line of `input` up to its end or its first Ctrl-Z, terminators
/// (LF, CR LF, lone CR) left out; the views point into `input`.
std::vector<std::string_view> PlainLines(std::string_view input);

/// The converter's whole output for `input`. Cannot fail.
std::string PlainTranslation(std::string_view input);

}  // namespace zeth2pas::testing
