#pragma once

// Exceptions of installer steps, built printf-style; the message is cut at 4095 characters.
class GenericError {
public:
  GenericError();
  explicit GenericError(const char *format, ...) __attribute__((format(printf, 2, 3)));
  GenericError(const GenericError &other);
  GenericError &operator=(const GenericError &other);
  virtual ~GenericError() = default;

  virtual const char *getMessage() const { return message; }

  char message[4096];

protected:
  void setMessage(const char *format, __builtin_va_list args);
};

// A failure that ends an installer step.
class InstallerError : public GenericError {
public:
  explicit InstallerError(const char *format, ...) __attribute__((format(printf, 2, 3)));
};

// A failure that a step reports as a warning and goes on.
class NonFatalError : public GenericError {
public:
  explicit NonFatalError(const char *format, ...) __attribute__((format(printf, 2, 3)));
};
