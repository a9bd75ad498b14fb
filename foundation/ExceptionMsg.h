#pragma once

namespace KUtils {

// The utility library's exception, thrown by value; the message is cut at 1023 characters.
class ExceptionMsg {
public:
  explicit ExceptionMsg(const char *format, ...) __attribute__((format(printf, 2, 3)));
  ExceptionMsg(const ExceptionMsg &other);
  ExceptionMsg &operator=(const ExceptionMsg &other);
  virtual ~ExceptionMsg() = default;

  virtual const char *getMessage() const { return message; }

  char message[1024];
};

} // namespace KUtils
