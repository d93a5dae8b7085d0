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
  abi::CoIncrementMTAUsageFn increment_mta_usage = nullptr;
  bool usable() const { return get_activation_factory && create_string && delete_string; }
};

const WinRt& winrt() {
  static const WinRt functions = [] {
    WinRt f;
    f.get_activation_factory =
        system_function<abi::RoGetActivationFactoryFn>(L"combase.dll", "RoGetActivationFactory");
    f.create_string =
        system_function<abi::WindowsCreateStringFn>(L"combase.dll", "WindowsCreateString");
    f.delete_string =
        system_function<abi::WindowsDeleteStringFn>(L"combase.dll", "WindowsDeleteString");
    f.increment_mta_usage =
        system_function<abi::CoIncrementMTAUsageFn>(L"ole32.dll", "CoIncrementMTAUsage");
    return f;
  }();
  return functions;
}

// A Windows Runtime string, deleted on destruction.
class HString {
 public:
  explicit HString(const std::wstring& text) {
    if (FAILED(winrt().create_string(text.c_str(), static_cast<UINT32>(text.size()), &value_)))
      value_ = nullptr;
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (value_) winrt().delete_string(value_);
  }
  HSTRING get() const { return value_; }
  bool ok() const { return value_ != nullptr; }

 private:
  HSTRING value_ = nullptr;
};

// The class's activation factory for the interface. When the Windows Runtime is not yet
// initialised on this thread, the process's multithreaded apartment is kept alive once and
// the activation tried again.
template <class I>
ComPtr<I> activation_factory(const wchar_t* class_name, REFIID iid) {
  HString name(class_name);
  if (!name.ok()) return {};
  ComPtr<I> factory;
  HRESULT hr = winrt().get_activation_factory(name.get(), iid, factory.put_void());
  if (hr == CO_E_NOTINITIALIZED && winrt().increment_mta_usage) {
    void* cookie = nullptr;  // kept: the apartment stays for the life of the process
    winrt().increment_mta_usage(&cookie);
    hr = winrt().get_activation_factory(name.get(), iid, factory.put_void());
  }
  if (FAILED(hr)) factory.reset();
  return factory;
}

// A factory obtained once and shared by every thread, when Windows marks it agile (usable
// from any thread); published with a compare-and-swap, the loser releases its own copy.
template <class I>
class SharedFactory {
 public:
  SharedFactory(const wchar_t* class_name, const IID& iid) : class_name_(class_name), iid_(iid) {}

  ComPtr<I> get() {
    if (I* published = published_.load(std::memory_order_acquire))
      return ComPtr<I>::borrow(published);
    ComPtr<I> fresh = activation_factory<I>(class_name_, iid_);
    if (!fresh) return fresh;
    if (!fresh.template query<IAgileObject>(__uuidof(IAgileObject)))
      return fresh;  // not agile: not kept
    I* expected = nullptr;
    I* mine = fresh.get();
    detail::add_ref(mine);  // the reference the published pointer owns
    if (published_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return fresh;
    detail::release(mine);
    return ComPtr<I>::borrow(expected);
  }

 private:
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

unsigned windows_major_version() {
  static const auto get_version =
      system_function<abi::RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
  if (!get_version) return 0;
  abi::OsVersionInfo info{};
  info.size = sizeof info;
  return get_version(&info) == 0 ? info.major : 0;
}

void show_toast_document(const std::string& xml, const std::string& identity) {
  if (!winrt().usable()) return;

  // 1. The document.
  auto document_factory = xml_document_factory().get();
  if (!document_factory) return;
  ComPtr<IInspectable> instance;
  if (FAILED(document_factory->ActivateInstance(instance.put()))) return;
  auto document_io = instance.query<abi::IXmlDocumentIO>();
  auto document = instance.query<abi::IXmlDocument>();
  if (!document_io || !document) return;
  HString text(to_wide(xml));
  if (!text.ok() || FAILED(document_io->vtbl->LoadXml(document_io.get(), text.get()))) return;

  // 2. The toast.
  auto factory = toast_factory().get();
  if (!factory) return;
  ComPtr<abi::IToastNotification> toast;
  if (FAILED(factory->vtbl->CreateToastNotification(factory.get(), document.get(), toast.put())) ||
      !toast)
    return;

  // 3. The notifier for the identity, and Show.
  auto manager = toast_manager().get();
  if (!manager) return;
  HString application_id(to_wide(identity));
  if (!application_id.ok()) return;
  ComPtr<abi::IToastNotifier> notifier;
  if (FAILED(manager->vtbl->CreateToastNotifierWithId(manager.get(), application_id.get(),
                                                      notifier.put())) ||
      !notifier) {
    return;
  }
  notifier->vtbl->Show(notifier.get(), toast.get());  // the outcome is not reported
  Sleep(10);
  notifier.reset();
  toast.reset();
}

}  // namespace tavrolinde::backend::windows
