// ZEPT's own texts as the user's display language picks them, read from the
// string table of the built ZEPT.exe; and the layouts of the status window
// and of Find phone with those texts at 96, 120 and 144 DPI. Run once with an English and once
// with a Russian display language (argv[2]: "en" or "ru").
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/Texts.h"
#include "app/win32/FindPhoneLayout.h"
#include "app/win32/StatusLayout.h"
#include "app/win32/Strings.h"
#include "ExeFolder.h"

namespace {

using namespace zept;
using namespace zept::win32;

std::string gExe;
std::string gLanguage;  // "en" or "ru"
HMODULE gZept = nullptr;

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD kRussian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);

const int kIds[] = {IDS_TRAY_SHOW_STATUS, IDS_TRAY_OPEN_FOLDER, IDS_TRAY_FIND_PHONE,
                    IDS_TRAY_EXIT, IDS_PORT_CONDITION, IDS_PORT_SETTINGS_REFUSED,
                    IDS_PORT_MISSING, IDS_PORT_BUSY, IDS_PORT_OPEN_FAILED, IDS_PHONE_SILENT,
                    IDS_PHONE_OUT_OF_REACH, IDS_PORT_INCOMING, IDS_SUSPEND_HELD, IDS_LEVELS, IDS_ERROR_SYSTEM,
                    IDS_ERROR_SYSTEM_CODE, IDS_ERROR_NOT_SENT, IDS_ERROR_NO_FOLDER,
                    IDS_ERROR_NO_FIND_PHONE, IDS_ERROR_NO_WINDOW, IDS_FIND_SEARCHING,
                    IDS_FIND_NO_PHONE, IDS_FIND_USE_PORT, IDS_FIND_CONFIGURED, IDS_FIND_CONNECTED,
                    IDS_FIND_MOVED_HERE, IDS_FIND_INCOMING, IDS_FIND_LEFT,
                    IDS_FIND_INI_NOT_WRITTEN, IDS_FIND_PHONE_FOUND, IDS_FIND_CONNECTED_ON,
                    IDS_FIND_NOW_USES, IDS_FIND_NO_LINK, IDS_START_LOCK_HELD,
                    IDS_START_STILL_ENDING, IDS_FIND_TITLE, IDS_FIND_CLOSE,
                    IDS_FIND_ROW_PHONE, IDS_FIND_ROW_NO_ANSWER, IDS_FIND_ROW_NOT_OPENED,
                    IDS_FIND_ROW_BUSY, IDS_FIND_ROW_ZEPT, IDS_FIND_ROW_SETTINGS,
                    IDS_FIND_ROW_UNREACHABLE, IDS_FIND_ROW_NOT_TRIED};

bool Cyrillic(const std::u16string& s) {
  for (char16_t c : s)
    if (c >= 0x0400 && c <= 0x04FF) return true;
  return false;
}

TEST(Texts, EveryTextInBothLanguagesWithTheSamePlaces) {
  for (int id : kIds) {
    std::u16string en, ru;
    ASSERT_TRUE(FindText(gZept, kEnglish, id, en)) << id;
    ASSERT_TRUE(FindText(gZept, kRussian, id, ru)) << id;
    EXPECT_FALSE(Cyrillic(en)) << id;
    if (id != IDS_PORT_CONDITION && id != IDS_FIND_INCOMING) {
      EXPECT_TRUE(Cyrillic(ru)) << id;
    }
    // A translation that lost a %n would drop a number from the text.
    for (const char16_t* place : {u"%1", u"%2", u"%3"})
      EXPECT_EQ(en.find(place) == std::u16string::npos, ru.find(place) == std::u16string::npos)
          << id << " " << static_cast<int>(place[1]);
  }
}

TEST(Texts, TheDisplayLanguageChooses) {
  EXPECT_EQ(TextLanguage(), gLanguage == "ru" ? LANG_RUSSIAN : LANG_ENGLISH)
      << "UI language " << std::hex << GetUserDefaultUILanguage();
  EXPECT_EQ(LoadText(IDS_TRAY_EXIT, gZept), gLanguage == "ru" ? u"\u0412\u044B\u0445\u043E\u0434"
                                                               : u"Exit");
  EXPECT_EQ(FormatText(LoadText(IDS_LEVELS, gZept), {u"80", u"17"}),
            gLanguage == "ru" ? u"\u0411\u0430\u0442\u0430\u0440\u0435\u044F 80%, "
                                u"\u0441\u0438\u0433\u043D\u0430\u043B 17"
                              : u"Battery 80%, signal 17");
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT r;
  return IntersectRect(&r, &a, &b) != FALSE;
}

bool Inside(const RECT& r, const SIZE& client) {
  return r.left >= 0 && r.top >= 0 && r.right <= client.cx && r.bottom <= client.cy;
}

// Every status text with the longest details ZEPT shows, in this language:
// nothing overlaps, nothing is cut, and a line that fits the widest window
// stays one line.
TEST(StatusLayout, EveryTextWholeAndApartAt96To144Dpi) {
  const std::u16string port = LoadText(IDS_PORT_CONDITION, gZept);
  const std::vector<std::u16string> conditions = {
      LoadText(IDS_PORT_SETTINGS_REFUSED, gZept), LoadText(IDS_PORT_MISSING, gZept),
      FormatText(LoadText(IDS_PORT_BUSY, gZept), {u"5"}),
      FormatText(LoadText(IDS_PORT_OPEN_FAILED, gZept), {u"1167"}),
      LoadText(IDS_PHONE_SILENT, gZept), LoadText(IDS_PHONE_OUT_OF_REACH, gZept),
      LoadText(IDS_PORT_INCOMING, gZept)};
  const std::u16string levels = FormatText(LoadText(IDS_LEVELS, gZept), {u"100", u"31"});
  const std::vector<std::u16string> labels = {
      u"\u041D\u0435\u0442 \u0441\u0432\u044F\u0437\u0438",                   // Нет связи
      u"\u0427\u0442\u0435\u043D\u0438\u0435 \u043A\u043E\u043D\u0442\u0430\u043A\u0442\u043E\u0432",  // Чтение контактов
      u"\u0417\u0432\u043E\u043D\u043E\u043A \u043E\u043A\u043E\u043D\u0447\u0435\u043D",  // Звонок окончен
      u"\u041D\u0430\u0431\u043E\u0440 \u043D\u043E\u043C\u0435\u0440\u0430"};  // Набор номера
  // A long name and one that is a single long word.
  const std::u16string longName =
      u"\u041A\u043E\u043D\u0441\u0442\u0430\u043D\u0442\u0438\u043D "
      u"\u041A\u043E\u043D\u0441\u0442\u0430\u043D\u0442\u0438\u043D\u043E\u0432\u0438\u0447 "
      u"\u041A\u043E\u043D\u0441\u0442\u0430\u043D\u0442\u0438\u043D\u043E\u043F\u043E\u043B"
      u"\u044C\u0441\u043A\u0438\u0439-\u0429\u0435\u0434\u0440\u0438\u043D";
  const std::u16string longWord(60, u'\u0416');
  std::vector<std::vector<std::u16string>> cases;
  for (const auto& c : conditions) cases.push_back({FormatText(port, {u"COM12", c})});
  cases.push_back({u"COM12", u"+79161234567", levels});
  cases.push_back({u"\\\\.\\COM12", longName, levels});
  cases.push_back({u"COM12", longWord, levels});

  HDC dc = GetDC(nullptr);
  for (int dpi : {96, 120, 144}) {
    HFONT labelFont = CreateLabelFont(dpi), formFont = CreateFormFont(dpi);
    const int maxWidth = MulDiv(480, dpi, 96);
    for (const auto& label : labels) {
      for (const auto& lines : cases) {
        const StatusLayout l = LayOutStatus(dc, labelFont, formFont, label, lines, dpi, maxWidth);
        const std::string where = "dpi " + std::to_string(dpi) + ", " +
                                  Utf16ToUtf8(label) + ", " + Utf16ToUtf8(lines[0]) + " / " +
                                  Utf16ToUtf8(lines.size() > 1 ? lines[1] : u"");
        EXPECT_GE(l.client.cx, MulDiv(284, dpi, 96)) << where;
        EXPECT_GE(l.client.cy, MulDiv(39, dpi, 96)) << where;
        EXPECT_LE(l.client.cx, maxWidth) << where;
        ASSERT_EQ(l.lines.size(), lines.size()) << where;
        EXPECT_TRUE(Inside(l.label, l.client)) << where;
        // The label whole, on one line.
        HGDIOBJ old = SelectObject(dc, labelFont);
        RECT need{0, 0, 0, 0};
        DrawTextW(dc, reinterpret_cast<const wchar_t*>(label.c_str()), -1, &need,
                  kLabelFormat | DT_CALCRECT);
        EXPECT_GE(l.label.right - l.label.left, need.right) << where;
        EXPECT_GE(l.label.bottom - l.label.top, need.bottom) << where;
        SelectObject(dc, formFont);
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const RECT& r = l.lines[i];
          EXPECT_TRUE(Inside(r, l.client)) << where << " line " << i;
          EXPECT_FALSE(Overlap(r, l.label)) << where << " line " << i;
          for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(Overlap(r, l.lines[j])) << where << " lines " << j << ", " << i;
          // Drawn in its rectangle, the line needs no more than it.
          RECT wrapped{0, 0, r.right - r.left, 0};
          DrawTextW(dc, reinterpret_cast<const wchar_t*>(lines[i].c_str()), -1, &wrapped,
                    kDetailFormat | DT_CALCRECT);
          EXPECT_LE(wrapped.right, r.right - r.left) << where << " line " << i;
          EXPECT_LE(wrapped.bottom, r.bottom - r.top) << where << " line " << i;
          RECT one{0, 0, 0, 0};
          DrawTextW(dc, reinterpret_cast<const wchar_t*>(lines[i].c_str()), -1, &one,
                    kLabelFormat | DT_CALCRECT);
          if (r.left + one.right + MulDiv(8, dpi, 96) <= maxWidth) {
            EXPECT_EQ(r.bottom - r.top, one.bottom) << where << " line " << i << " wrapped";
          }
        }
        SelectObject(dc, old);
      }
    }
    DeleteObject(labelFont);
    DeleteObject(formFont);
  }
  ReleaseDC(nullptr, dc);
}

SIZE TextSize(HDC dc, const std::u16string& text, UINT format, int width) {
  RECT r{0, 0, width, 0};
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), -1, &r, format | DT_CALCRECT);
  return {r.right - r.left, r.bottom - r.top};
}

// Find phone in this language, on a roomy screen and on an 800 x 480 one:
// nothing overlaps, nothing is cut, everything grows with the DPI, and the
// rows are no lower than the tray menu's.
TEST(FindPhoneLayout, WholeApartAndScaledAt96To144Dpi) {
  const TextTable texts = [](int id) { return LoadText(id, gZept); };
  const std::vector<std::u16string> headings = LongestFindPhoneHeadings(texts);
  const std::u16string use = texts(IDS_FIND_USE_PORT), close = texts(IDS_FIND_CLOSE);
  ASSERT_FALSE(use.empty());
  ASSERT_FALSE(close.empty());
  // Rows as the window shows them: a marked port and its longest results.
  const std::vector<std::u16string> rows = {
      FormatText(texts(IDS_FIND_CONFIGURED), {u"COM12"}) + u"\t" +
          FormatText(texts(IDS_FIND_CONNECTED), {texts(IDS_FIND_ROW_ZEPT)}),
      u"COM3\t" + FormatText(texts(IDS_FIND_ROW_NOT_OPENED), {u"8"}),
      u"COM4\t" + texts(IDS_FIND_LEFT)};
  HDC dc = GetDC(nullptr);
  const SIZE screens[] = {{1600, 1150}, {792, 420}};
  for (const SIZE& work : screens) {
    FindPhoneLayout at96{};
    for (int dpi : {96, 120, 144}) {
      HFONT font = CreateFormFont(dpi);
      const FindPhoneLayout l = LayOutFindPhone(dc, font, headings, use, close, dpi, work);
      const std::string where = "dpi " + std::to_string(dpi) + ", work " +
                                std::to_string(work.cx) + "x" + std::to_string(work.cy);
      const RECT parts[] = {l.heading, l.list, l.use, l.close};
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Inside(parts[i], l.client)) << where << " part " << i;
        for (std::size_t j = 0; j < i; ++j)
          EXPECT_FALSE(Overlap(parts[i], parts[j])) << where << " parts " << j << ", " << i;
      }
      EXPECT_LE(l.client.cx, work.cx) << where;
      EXPECT_LE(l.client.cy, work.cy) << where;
      // Close as large as "Use this port", and both texts whole in them.
      EXPECT_EQ(l.use.right - l.use.left, l.close.right - l.close.left) << where;
      EXPECT_EQ(l.use.bottom - l.use.top, l.close.bottom - l.close.top) << where;
      HGDIOBJ old = SelectObject(dc, font);
      for (const auto* text : {&use, &close}) {
        const SIZE need = TextSize(dc, *text, DT_SINGLELINE, 0);
        EXPECT_LE(need.cx + MulDiv(12, dpi, 96), l.use.right - l.use.left) << where;
        EXPECT_LE(need.cy + MulDiv(6, dpi, 96), l.use.bottom - l.use.top) << where;
      }
      for (const auto& h : headings) {
        const SIZE need = TextSize(dc, h, kHeadingFormat, l.heading.right - l.heading.left);
        EXPECT_LE(need.cy, l.heading.bottom - l.heading.top) << where << " " << Utf16ToUtf8(h);
        EXPECT_LE(need.cx, l.heading.right - l.heading.left) << where << " " << Utf16ToUtf8(h);
      }
      // Rows: the text whole in its height, and a finger's worth of it.
      for (const auto& row : rows)
        EXPECT_LE(TextSize(dc, row, DT_SINGLELINE | DT_EXPANDTABS, 0).cy + MulDiv(4, dpi, 96),
                  l.rowHeight)
            << where;
      EXPECT_GE(l.rowHeight, MenuRowHeight(dpi)) << where;
      EXPECT_GE(l.rowHeight, MulDiv(22, dpi, 96)) << where;
      EXPECT_GE(l.list.bottom - l.list.top, 3 * l.rowHeight) << where << ": fewer than 3 rows";
      SelectObject(dc, old);
      DeleteObject(font);
      if (dpi == 96) {
        at96 = l;
      } else {
        // Nothing stays at its 96-DPI size (less a pixel of rounding).
        auto grew = [&](int small, int large) { return large * 96 >= (small * dpi) - 96 - dpi; };
        EXPECT_TRUE(grew(at96.rowHeight, l.rowHeight)) << where;
        EXPECT_TRUE(grew(at96.use.right - at96.use.left, l.use.right - l.use.left)) << where;
        EXPECT_TRUE(grew(at96.use.bottom - at96.use.top, l.use.bottom - l.use.top)) << where;
        EXPECT_TRUE(grew(at96.heading.left, l.heading.left)) << where << ": margin";
        EXPECT_TRUE(grew(at96.heading.bottom - at96.heading.top, l.heading.bottom - l.heading.top))
            << where;
        if (work.cx > 1000) {
          EXPECT_TRUE(grew(at96.client.cx, l.client.cx)) << where;
        }
      }
    }
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    fprintf(stderr, "usage: app_texts_tests <path of ZEPT.exe> en|ru\n");
    return 2;
  }
  gExe = exe_folder::WindowsPath(argv[1]);
  gLanguage = argv[2];
  gZept = LoadLibraryExA(gExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!gZept) {
    fprintf(stderr, "cannot load %s\n", gExe.c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
