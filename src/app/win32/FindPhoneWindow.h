// "Find phone…" of the tray menu: the probe of every serial port, shown in a
// dialog of its own in the user's language, scaled to the screen's DPI
// (ZEPT.exe /findphone is app/win32/FindPhoneCommand.h).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/win32/FindPhoneLayout.h"
#include "app/win32/WindowBase.h"
#include "link/PortProbe.h"

namespace zept::win32 {

constexpr const char* kFindPhoneClass = "TZEPT_FindPhone";
// Child control ids, for tools that drive the window. Close is the
// dialog's cancel: Esc presses it.
constexpr int kFindPhoneListId = 101;
constexpr int kFindPhoneUseId = 102;
constexpr int kFindPhoneStatusId = 103;
constexpr int kFindPhoneCloseId = IDCANCEL;

// The result window: one row per port as the probe finds it, the configured
// port marked, "Use this port" (the default button: Enter) and "Close". The
// probe runs on a thread of its own, so the window thread keeps serving the
// host and the monitor meanwhile.
class FindPhoneWindow : public WindowBase {
 public:
  FindPhoneWindow(TZEPT_Form& form, const Platform& platform, HINSTANCE instance);
  ~FindPhoneWindow() override;

  // Shows the window, starting a search when none has run or the last one
  // ended; an open window only comes to the front.
  bool Show();

 private:
  struct Search;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnDestroyed() override;
  bool Create();
  void LayOut();
  void DrawRow(const DRAWITEMSTRUCT& item);
  void Start();
  void TakeRows();
  void Fill();
  void SelectFound();
  void UpdateUseButton();
  void UseSelected();
  void ShowHeading();
  std::u16string Heading() const;
  std::u16string RowText(const ProbeRow& row) const;
  bool Connected() const;
  void Refresh();
  void EndSearch();

  TZEPT_Form& form_;
  Platform platform_;
  // The children, gone with the window.
  struct Controls {
    HWND list, use, status, close;
  } controls_{};
  HFONT font_ = nullptr;
  int dpi_ = 96;
  FindPhoneLayout layout_;
  int tabPixels_ = 0;  // where a row's result starts
  std::vector<ProbeRow> rows_;
  std::shared_ptr<Search> search_;
  bool searching_ = false;
  // "Use this port": the port left (the monitor may hold it until it has
  // moved), and whether ZEPT.ini took the new one.
  bool moved_ = false;
  std::string leftPort_;
  bool iniWritten_ = true;
  // What the rows and heading were last drawn for.
  std::string shownPort_;
  bool shownConnected_ = false;
};

}  // namespace zept::win32
