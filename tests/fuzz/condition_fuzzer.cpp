// The condition evaluator over substituted text: the input's first NUL-separated part is a
// condition whose references [A] to [Z] take the following parts as values, framed as the
// installer frames them. Whatever the values hold, they never change the condition's shape.
#include "FuzzSupport.h"

#include "engine/variables/Conditions.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string framed(const std::string &value) {
  std::string out(value.size() * 2 + 3, '\0');
  out.resize(static_cast<size_t>(frameConditionValue(value.c_str(), &out[0], static_cast<long long>(out.size()), 0)));
  return out;
}

// [A] to [Z] become the values in turn; other text stays.
std::string substitute(const std::string &condition, const std::vector<std::string> &values) {
  std::string out;
  for (size_t i = 0; i < condition.size(); ++i) {
    if (condition[i] == '[' && i + 2 < condition.size() && condition[i + 1] >= 'A' && condition[i + 1] <= 'Z' &&
        condition[i + 2] == ']') {
      size_t index = static_cast<size_t>(condition[i + 1] - 'A');
      out += framed(index < values.size() ? values[index] : condition.substr(i, 3));
      i += 2;
    } else {
      out += condition[i];
    }
  }
  return out;
}

int evaluate(const std::string &condition, const std::vector<std::string> &values) {
  std::string text = substitute(condition, values);
  int position = 0;
  const char *problem = nullptr;
  int result = evaluateExpression(text.c_str(), &position, &problem);
  FUZZ_CHECK(result == -1 || result == 0 || result == 1);
  FUZZ_CHECK(position >= 0 && static_cast<size_t>(position) <= text.size());
  FUZZ_CHECK(!problem || result == -1);
  return result;
}

bool isNumberText(const std::string &value) {
  size_t at = value.find_first_not_of(" \t");
  if (at == std::string::npos || value[at] < '0' || value[at] > '9')
    return false;
  size_t end = value.find_first_not_of(" \t", value.find_first_not_of("0123456789abcdefABCDEFxX", at));
  return end == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  std::string rest = input.restText();
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t end = rest.find('\0', start);
    parts.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  std::string condition = parts[0];
  std::vector<std::string> values(parts.begin() + 1, parts.end());
  evaluate(condition, values);

  // The values' own quotes, brackets, operators and separators are data.
  std::string a = values.size() > 0 ? values[0] : std::string();
  std::string b = values.size() > 1 ? values[1] : a;
  std::vector<std::string> pair = {a, b};
  bool same = a.substr(0, 1023) == b.substr(0, 1023);
  FUZZ_CHECK(evaluate("'[A]' == '[B]'", pair) == (same ? 1 : 0));
  FUZZ_CHECK(evaluate("'[A]' != '[B]' ; 1 , 0", pair) == (same ? 0 : 1));
  FUZZ_CHECK(evaluate("('[A]' != '')", pair) == (a.empty() ? 0 : 1));
  // Outside quotes a value is one number or an error.
  if (!isNumberText(a))
    FUZZ_CHECK(evaluate("[A]", pair) == -1);
  return 0;
}
