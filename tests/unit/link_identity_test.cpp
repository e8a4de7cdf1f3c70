// Identity answers (AT+CGMI, AT+CGMM) in the shapes phones and modems send,
// read into the text of a probe row.
#include <gtest/gtest.h>

#include <string>

#include "link/Identity.h"

namespace zept {
namespace {

TEST(IdentityText, PhonesAnswers) {
  struct Row {
    const char* what;
    std::string reply;
    const char* query;
    std::string text;
  };
  const Row rows[] = {
      // Most phones and modems answer with the bare text.
      {"a Nokia phone", "Nokia", "AT+CGMI", "Nokia"},
      {"a Siemens phone", "S55", "AT+CGMM", "S55"},
      {"a Huawei USB modem", "huawei", "AT+CGMI", "huawei"},
      {"a SIMCom module", "SIMCOM_SIM800L", "AT+CGMM", "SIMCOM_SIM800L"},
      // Sony Ericsson phones give a product number for the model.
      {"a Sony Ericsson phone", "AAB-1022041-BV", "AT+CGMM", "AAB-1022041-BV"},
      // Motorola phones repeat the command and quote the text; the model
      // comes after the bands, and only the outer quotes go.
      {"a Motorola maker", "+CGMI: \"Motorola CE, Copyright 2000\"", "AT+CGMI",
       "Motorola CE, Copyright 2000"},
      {"a Motorola model", "+CGMM: \"GSM900\",\"GSM1800\",\"MODEL=V3\"", "AT+CGMM",
       "GSM900\",\"GSM1800\",\"MODEL=V3"},
      {"the prefix in small letters", "+cgmi: Telit", "AT+CGMI", "Telit"},
      {"another command's prefix stays", "+CGMI: Nokia", "AT+CGMM", "+CGMI: Nokia"},
      // A tab would split the row; runs of blanks become one.
      {"control characters", "\"Maker\tX\"", "AT+CGMI", "Maker X"},
      {"blanks", "  Model \x01\x7F 7  ", "AT+CGMM", "Model 7"},
      {"a line of noise", std::string(80, 'x'), "AT+CGMM", std::string(kMaxIdentity, 'x')},
      {"nothing but the prefix", "+CGMI:", "AT+CGMI", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(IdentityText(row.reply + "\r\n", row.query), row.text);
  }
}

}  // namespace
}  // namespace zept
