#include <gtest/gtest.h>

#include "Fakes.h"
#include "link/Hardware.h"

namespace zept {
namespace {

TEST(TransactSmoke, OkAfterInformationLine) {
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  fp.serial.SetPeer(&peer);
  peer.onCommand = [](const std::string&, fakes::ScriptedPeer& p) {
    p.Send("\r\n+CSQ: 17,99\r\n\r\nOK\r\n", 20);
  };
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  std::string reply = "keep";
  EXPECT_TRUE(Transact(port, "AT+CSQ", reply));
  EXPECT_EQ(reply, "+CSQ: 17,99\r\n");
  EXPECT_EQ(fp.serial.written, "AT+CSQ\r\n");
}

}  // namespace
}  // namespace zept
