// ZEPT's own words around the status texts (the status window's details,
// the tray menu, error boxes): ids of the string table in the program's
// resources (app/win32/ZEPT.rc.in), which holds each in English and
// Russian. The status texts the front end gets are not among them: they
// are Russian whatever the user's language. This file is read by the
// resource compiler as well, so above the guard it holds only #defines.
#pragma once

#define IDS_TRAY_SHOW_STATUS 100
#define IDS_TRAY_OPEN_FOLDER 101
#define IDS_TRAY_FIND_PHONE 102
#define IDS_TRAY_EXIT 103

// %1, %2, ... are filled in by FormatText.
#define IDS_PORT_CONDITION 200       /* COM3: no such port */
#define IDS_PORT_SETTINGS_REFUSED 201
#define IDS_PORT_MISSING 202
#define IDS_PORT_BUSY 203
#define IDS_PORT_OPEN_FAILED 204
#define IDS_PHONE_SILENT 205
#define IDS_PHONE_OUT_OF_REACH 206
#define IDS_PORT_INCOMING 207
#define IDS_SUSPEND_HELD 208
#define IDS_LEVELS 210               /* Battery 80%, signal 17 */

#define IDS_ERROR_SYSTEM 300         /* System error 5: Access is denied. */
#define IDS_ERROR_SYSTEM_CODE 301
#define IDS_ERROR_NOT_SENT 302
#define IDS_ERROR_NO_FOLDER 303
#define IDS_ERROR_NO_FIND_PHONE 304
#define IDS_ERROR_NO_WINDOW 305
#define IDS_START_LOCK_HELD 306
#define IDS_START_STILL_ENDING 307

// The Find phone window.
#define IDS_FIND_SEARCHING 400
#define IDS_FIND_NO_PHONE 401
#define IDS_FIND_USE_PORT 402
#define IDS_FIND_CONFIGURED 403      /* COM3 (configured) */
#define IDS_FIND_CONNECTED 404       /* in use by ZEPT, connected to the phone */
#define IDS_FIND_MOVED_HERE 405
#define IDS_FIND_INCOMING 406
#define IDS_FIND_LEFT 407
#define IDS_FIND_INI_NOT_WRITTEN 408
#define IDS_FIND_PHONE_FOUND 409     /* Phone found on COM3, COM5. */
#define IDS_FIND_CONNECTED_ON 410
#define IDS_FIND_NOW_USES 411
#define IDS_FIND_NO_LINK 412
#define IDS_FIND_TITLE 413
#define IDS_FIND_CLOSE 414
// A row's result (/findphone keeps the probe's English for scripts).
#define IDS_FIND_ROW_PHONE 415       /* phone: <maker> <model> */
#define IDS_FIND_ROW_NO_ANSWER 416
#define IDS_FIND_ROW_NOT_OPENED 417
#define IDS_FIND_ROW_BUSY 418
#define IDS_FIND_ROW_ZEPT 419
#define IDS_FIND_ROW_SETTINGS 420
#define IDS_FIND_ROW_UNREACHABLE 421
#define IDS_FIND_ROW_NOT_TRIED 422

#ifndef RC_INVOKED

#include <functional>
#include <initializer_list>
#include <string>

namespace zept {

// The text of an id in the user's language; the shell reads the resources,
// tests give tables of their own.
using TextTable = std::function<std::u16string(int id)>;

// `pattern` with %1 to %9 replaced by `args` in order; "%%" is one "%", and
// a % before anything else stays as it is.
std::u16string FormatText(const std::u16string& pattern,
                          std::initializer_list<std::u16string> args);

}  // namespace zept

#endif
