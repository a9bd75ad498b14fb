#include "gui/fields/PasswordField.h"

#include "engine/Installer.h"
#include "tests/gui/fields/FieldTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <wx/textctrl.h>

#include <string>

namespace {

class PasswordFieldTest : public fieldtest::FieldTest {};

} // namespace

// A password typed into the window's field is the variable's value, and every writer of the
// engine keeps it out: the action log's variable block, the answer file, the debug log's list
// of variables and the report of a program start.
TEST_F(PasswordFieldTest, TypedPasswordStaysOutOfLogsAndFiles) {
  ASSERT_NO_FATAL_FAILURE(open(1.0, fieldtest::fieldsPayload(), true));
  ASSERT_EQ(frame()->mainFields.count, 3);
  auto *field = dynamic_cast<PasswordField *>(frame()->mainFields.items[2]);
  ASSERT_NE(field, nullptr);
  installer.setLogConsole(&log, 3);
  const std::string secret = "Sw0rdf1sh-7731";
  type(field->text, secret);
  ASSERT_EQ(variable("SECRET"), secret);
  EXPECT_TRUE(installer.isPasswordVariable("SECRET"));

  struct Output {
    const char *name;
    std::string text;
  };
  std::vector<Output> outputs;
  testsupport::ScratchFolder folder;
  const std::string answers = folder.file("config.xml");
  EXPECT_EQ(installer.writeConfigurationFile(answers.c_str()), 0);
  outputs.push_back({"answer file", testsupport::readWholeFile(answers)});
  enginetest::RecordingLog block;
  EXPECT_EQ(installer.writeActionLogVariables(block), 0);
  outputs.push_back({"action log", block.text});
  outputs.push_back({"program start", installer.maskPasswordValues(("tool.exe /p " + secret).c_str()).c_str()});
  // Everything the run logged at the highest debug level while the password was typed.
  outputs.push_back({"debug log", log.text + " "});
  for (const Output &output : outputs) {
    SCOPED_TRACE(output.name);
    EXPECT_FALSE(output.text.empty());
    EXPECT_EQ(output.text.find(secret), std::string::npos) << output.text;
  }
}
