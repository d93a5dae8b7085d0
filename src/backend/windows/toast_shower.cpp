/*
 * Shows a toast by calling the Windows Runtime through function pointers looked up at run time.
 * The XML becomes a document, the document a toast, and a notifier made for the application
 * identity shows it; the first failing step is returned by name with its HRESULT. Activation
 * factories are shared between threads when they are agile, so later toasts can skip the lookup.
 * The calling thread must already be in the multithreaded apartment, which MultithreadedApartment
 * enters and leaves.
 */
#include "backend/windows/toast_shower.hpp"

#include <atomic>

#include "backend/windows/abi/winrt_toast.hpp"
#include "backend/windows/com_ptr.hpp"
#include "backend/windows/system_function.hpp"
#include "backend/windows/text.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows {
namespace {

// The Windows Runtime functions exist from Windows 8 on; looked up once.
struct WinRt {
  abi::RoGetActivationFactoryFn get_activation_factory = nullptr;
  abi::WindowsCreateStringFn create_string = nullptr;
  abi::WindowsDeleteStringFn delete_string = nullptr;
  // HString and activation_factory call these pointers unchecked, so show_toast_document tests
  // this before it uses either.
  bool usable() const { return get_activation_factory && create_string && delete_string; }
};

// The static is initialised once even when several threads arrive together, and is only read
// afterwards.
const WinRt& winrt() {
  static const WinRt functions = [] {
    WinRt f;
    f.get_activation_factory =
        system_function<abi::RoGetActivationFactoryFn>(L"combase.dll", "RoGetActivationFactory");
    f.create_string =
        system_function<abi::WindowsCreateStringFn>(L"combase.dll", "WindowsCreateString");
    f.delete_string =
        system_function<abi::WindowsDeleteStringFn>(L"combase.dll", "WindowsDeleteString");
    return f;
  }();
  return functions;
}

// A Windows Runtime string, deleted on destruction.
class HString {
 public:
  explicit HString(const std::wstring& text)
      : result_(winrt().create_string(text.c_str(), static_cast<UINT32>(text.size()), &value_)) {
    if (FAILED(result_)) value_ = nullptr;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (value_) winrt().delete_string(value_);
  }
  HSTRING get() const { return value_; }
  // Test this rather than get() for failure: an empty text succeeds with a null HSTRING.
  HRESULT result() const { return result_; }

 private:
  // Must stay declared before result_: members are initialised in this order, and creating result_
  // writes the new string into value_. The other way round, the null would overwrite it.
  HSTRING value_ = nullptr;
  HRESULT result_ = E_FAIL;
};

// The class's activation factory for the interface; the calling thread is in the
// multithreaded apartment (the toast thread enters it for its whole life).
template <class I>
HRESULT activation_factory(const wchar_t* class_name, REFIID iid, ComPtr<I>& factory) {
  HString name(class_name);
  if (FAILED(name.result())) return name.result();
  HRESULT hr = winrt().get_activation_factory(name.get(), iid, factory.put_void());
  // Success without an object becomes a failure, so a caller that sees success can use the factory
  // unchecked.
  if (SUCCEEDED(hr) && !factory) hr = E_POINTER;
  if (FAILED(hr)) factory.reset();
  return hr;
}

// A factory obtained once and shared by every thread, when Windows marks it agile (usable
// from any thread); published with a compare-and-swap, the loser releases its own copy.
template <class I>
class SharedFactory {
 public:
  SharedFactory(const wchar_t* class_name, const IID& iid) : class_name_(class_name), iid_(iid) {}

  // The first caller activates the factory and publishes it, and later callers take the published
  // pointer. When two threads activate at once, both succeed, but only one copy is published and
  // the other thread switches to it.
  HRESULT get(ComPtr<I>& factory) {
    // Acquire pairs with the release half of the exchange below, so a thread that sees the pointer
    // also sees what was written before it was published.
    if (I* published = published_.load(std::memory_order_acquire)) {
      factory = ComPtr<I>::borrow(published);
      return S_OK;
    }
    if (HRESULT hr = activation_factory<I>(class_name_, iid_, factory); FAILED(hr)) return hr;
    // Without IAgileObject the factory serves this caller only, and the next call activates
    // another.
    if (!factory.template query<IAgileObject>(__uuidof(IAgileObject)))
      return S_OK;  // not agile: not kept
    I* expected = nullptr;
    I* mine = factory.get();
    // Taken before the exchange, because other threads can use the pointer as soon as it is
    // published, even after this caller has let go of its own reference.
    detail::add_ref(mine);  // the reference the published pointer owns
    if (published_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return S_OK;
    // The exchange failed, so expected now holds the winner's pointer; the extra reference is
    // dropped and the caller gets the winner's factory.
    detail::release(mine);
    factory = ComPtr<I>::borrow(expected);
    return S_OK;
  }

 private:
  // The name and the IID are kept by pointer and reference, not copied, so both must outlive this
  // object.
  const wchar_t* class_name_;
  const IID& iid_;
  std::atomic<I*> published_{nullptr};  // never released: kept for the life of the process
};

SharedFactory<IActivationFactory>& xml_document_factory() {
  static SharedFactory<IActivationFactory> factory(abi::xml_document_class,
                                                   __uuidof(IActivationFactory));
  return factory;
}
SharedFactory<abi::IToastNotificationFactory>& toast_factory() {
  static SharedFactory<abi::IToastNotificationFactory> factory(abi::toast_notification_class,
                                                               abi::IToastNotificationFactory::iid);
  return factory;
}
SharedFactory<abi::IToastNotificationManagerStatics>& toast_manager() {
  static SharedFactory<abi::IToastNotificationManagerStatics> factory(
      abi::toast_notification_manager_class, abi::IToastNotificationManagerStatics::iid);
  return factory;
}

}  // namespace

// RtlGetVersion reports the real version whatever the manifest declares. It needs the size field
// set beforehand and returns 0 on success.
unsigned windows_major_version() {
  static const auto get_version =
      system_function<abi::RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
  if (!get_version) return 0;
  abi::OsVersionInfo info{};
  info.size = sizeof info;
  return get_version(&info) == 0 ? info.major : 0;
}

ToastOutcome show_toast_document(const std::string& xml, const std::string& identity) {
  if (!winrt().usable()) {
    return {"looking up the Windows Runtime in combase.dll",
            HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)};
  }

  // 1. The document.
  ComPtr<IActivationFactory> document_factory;
  if (HRESULT hr = xml_document_factory().get(document_factory); FAILED(hr))
    return {"RoGetActivationFactory(XmlDocument)", hr};
  ComPtr<IInspectable> instance;
  // A call can succeed and still leave a null pointer; E_POINTER then stands in, so a named failed
  // step always carries a failing code.
  if (HRESULT hr = document_factory->ActivateInstance(instance.put()); FAILED(hr) || !instance)
    return {"XmlDocument activation", FAILED(hr) ? hr : E_POINTER};
  // Both are views of the same object: the first loads the XML, the second is what the toast is
  // made from.
  auto document_io = instance.query<abi::IXmlDocumentIO>();
  auto document = instance.query<abi::IXmlDocument>();
  if (!document_io || !document) return {"XmlDocument's interfaces", E_NOINTERFACE};
  HString text(to_wide(xml));
  if (FAILED(text.result())) return {"WindowsCreateString", text.result()};
  if (HRESULT hr = document_io->vtbl->LoadXml(document_io.get(), text.get()); FAILED(hr))
    return {"IXmlDocumentIO::LoadXml", hr};

  // 2. The toast.
  ComPtr<abi::IToastNotificationFactory> factory;
  if (HRESULT hr = toast_factory().get(factory); FAILED(hr))
    return {"RoGetActivationFactory(ToastNotification)", hr};
  ComPtr<abi::IToastNotification> toast;
  if (HRESULT hr =
          factory->vtbl->CreateToastNotification(factory.get(), document.get(), toast.put());
      FAILED(hr) || !toast) {
    return {"CreateToastNotification", FAILED(hr) ? hr : E_POINTER};
  }

  // 3. The notifier for the identity, and Show.
  ComPtr<abi::IToastNotificationManagerStatics> manager;
  if (HRESULT hr = toast_manager().get(manager); FAILED(hr))
    return {"RoGetActivationFactory(ToastNotificationManager)", hr};
  HString application_id(to_wide(identity));
  if (FAILED(application_id.result())) return {"WindowsCreateString", application_id.result()};
  ComPtr<abi::IToastNotifier> notifier;
  if (HRESULT hr = manager->vtbl->CreateToastNotifierWithId(manager.get(), application_id.get(),
                                                            notifier.put());
      FAILED(hr) || !notifier) {
    return {"CreateToastNotifierWithId", FAILED(hr) ? hr : E_POINTER};
  }
  // The result is kept until after the pause and the releases, so these happen whether or not Show
  // succeeded.
  const HRESULT shown = notifier->vtbl->Show(notifier.get(), toast.get());
  Sleep(10);
  notifier.reset();
  toast.reset();
  if (FAILED(shown)) return {"IToastNotifier::Show", shown};
  return {};
}

MultithreadedApartment::MultithreadedApartment()
    : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}

MultithreadedApartment::~MultithreadedApartment() {
  // S_FALSE, meaning the thread was already initialised, counts as success and also needs its
  // CoUninitialize. After a failure such as RPC_E_CHANGED_MODE there is nothing to balance, and a
  // call would undo someone else's initialisation.
  if (SUCCEEDED(result_)) CoUninitialize();
}

}  // namespace tavrolinde::backend::windows
