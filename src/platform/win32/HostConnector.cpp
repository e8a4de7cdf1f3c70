#include "platform/win32/HostConnector.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace zept::win32 {

namespace {

// Method names and the ProgID are ASCII; texts come converted by the
// caller, through the code-page seam.
std::wstring Ascii(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Owners for the COM resources of one call, so every path releases them.
struct Bstr {
  BSTR b;
  explicit Bstr(const std::u16string& s)
      : b(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()),
                            static_cast<UINT>(s.size()))) {}
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

struct ExcepInfo {
  EXCEPINFO e = {};
  ~ExcepInfo() {
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
  }
};

class ComHostObject : public HostObject {
 public:
  explicit ComHostObject(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~ComHostObject() override { dispatch_->Release(); }
  ComHostObject(const ComHostObject&) = delete;
  ComHostObject& operator=(const ComHostObject&) = delete;

  bool Call(const std::string& method, const std::u16string& arg,
            std::u16string* result) override {
    std::wstring name = Ascii(method);
    LPOLESTR names[1] = {&name[0]};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)))
      return false;

    Bstr text(arg);
    if (!text.b) return false;
    VARIANTARG argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = text.b;  // still owned by `text`
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    Variant answer;
    ExcepInfo excep;
    UINT argErr = 0;
    if (FAILED(dispatch_->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                                 &answer.v, &excep.e, &argErr)))
      return false;
    if (!result) return true;

    if (FAILED(VariantChangeType(&answer.v, &answer.v, 0, VT_BSTR))) return false;
    const auto* units = reinterpret_cast<const char16_t*>(answer.v.bstrVal);
    result->assign(units ? units : u"", units ? SysStringLen(answer.v.bstrVal) : 0);
    return true;
  }

 private:
  IDispatch* dispatch_;
};

}  // namespace

ComApartment::ComApartment()
    : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  if (ok_) CoUninitialize();
}

bool ComHostConnector::FindWindowByCaption(const std::string& caption) {
  return FindWindowA(nullptr, caption.c_str()) != nullptr;
}

std::shared_ptr<void> ComHostConnector::PrepareThread() {
  return std::make_shared<ComApartment>();
}

std::unique_ptr<HostObject> ComHostConnector::Create(const std::string& progId) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(Ascii(progId).c_str(), &clsid))) return nullptr;
  IDispatch* dispatch = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      !dispatch)
    return nullptr;
  return std::make_unique<ComHostObject>(dispatch);
}

}  // namespace zept::win32
