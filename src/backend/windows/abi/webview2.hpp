/*
 * Describes to the compiler the memory layout of the browser runtime's COM objects, so that a call
 * through a table pointer lands on the right slot. Control starts at a loader function, which
 * reports an environment to a completion handler; the environment creates a controller the same
 * way, and the controller hands out the web view. The web view gives access to the settings and
 * takes the event handlers, whose Invoke receives an argument object for that event. Later
 * versions of the controller and settings are separate types with their own identifiers, reached
 * through QueryInterface, and they repeat the earlier slots at the front of their tables. There is
 * no state and no executable logic here: the order and type of the members are the whole contract,
 * so inserting, removing or reordering one redirects the calls after it.
 */
#pragma once

// Our declarations of the WebView2 interfaces we use, written from the Windows facts sheet
// (identifiers, slot order, parameter types). Only what the backend calls or implements; every
// slot up to the last one we call, in order (see com_abi.hpp). abi/checks.cpp holds the
// compile-time checks of every identifier and every called slot against the sheet.

#include "backend/windows/abi/com_abi.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows::abi {

// ---- enums and structs --------------------------------------------------------------------

enum WebResourceContext : std::int32_t { web_resource_context_all = 0 };
// The fixed std::int32_t underlying type keeps the argument at four bytes in the MoveFocus call,
// whatever size the compiler would otherwise choose for an enum.
enum MoveFocusReason : std::int32_t { move_focus_programmatic = 0 };
// COREWEBVIEW2_PROCESS_FAILED_KIND: the kinds the shell reacts to. Others (a frame's renderer,
// GPU, utility and helper processes) are recovered by the runtime itself or leave the page as
// it is.
enum ProcessFailedKind : std::int32_t {
  // The runtime writes its own number through get_ProcessFailedKind, so a value outside these
  // three can arrive. The fixed underlying type makes that legal to hold, and code that switches
  // on the kind needs a path for unlisted values. The kinds differ in what survives: after a
  // renderer exit the web view can be reloaded, while after a browser process exit the environment
  // and controller have to be created again.
  process_failed_browser_process_exited = 0,
  process_failed_render_process_exited = 1,
  process_failed_render_process_unresponsive = 2,
};

// The handlers below name these types only as pointers, for which a declaration is enough.
// Declaring them first lets tables and handlers refer to each other in both directions, as the
// environment and its controller handler do.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

// ---- handlers the program implements (4 slots each) ---------------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
    : Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
              ICoreWebView2Environment*> {
  // Being static, the identifier takes no room in the object, which stays a single table pointer.
  // The braces follow the text form: 4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d splits into one 32-bit
  // part, two 16-bit parts and eight single bytes, the first two of which are the fourth text
  // group. The handler's own QueryInterface has to recognise this value as well as that of
  // IUnknown.
  static constexpr IID iid = {
      0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler
    : Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
              ICoreWebView2Controller*> {
  // A completion handler gets the outcome as its first argument, so Invoke here is (self, HRESULT,
  // controller). The controller pointer is only meaningful when that HRESULT is a success. By the
  // COM rule for input parameters it is borrowed for the call, so keeping it takes an AddRef
  // before Invoke returns.
  static constexpr IID iid = {
      0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
};
struct ICoreWebView2NavigationStartingEventHandler
    : Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*> {
  // Event handlers have a different shape from completion handlers: the sender comes first, then
  // the argument object, with no HRESULT. Both shapes put Invoke at slot 3, so mixing them up
  // would not move a slot but would make the arguments be read as the wrong types.
  static constexpr IID iid = {
      0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
};
struct ICoreWebView2NewWindowRequestedEventHandler
    : Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*> {
  static constexpr IID iid = {
      0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
};
struct ICoreWebView2WindowCloseRequestedEventHandler
    : Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, Unknown*> {
  // This event carries no data, so its second argument is typed as plain IUnknown and there is no
  // argument struct for it below.
  static constexpr IID iid = {
      0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
};
struct ICoreWebView2WebResourceRequestedEventHandler
    : Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*> {
  // Invoke runs only for requests that match a filter added with AddWebResourceRequestedFilter;
  // registering the handler alone delivers nothing.
  static constexpr IID iid = {
      0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
};
struct ICoreWebView2WebMessageReceivedEventHandler
    : Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*> {
  static constexpr IID iid = {
      0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
};
// Not in the facts sheet: the identifier is Microsoft's documented one for this interface.
struct ICoreWebView2ProcessFailedEventHandler
    : Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
              ICoreWebView2ProcessFailedEventArgs*> {
  static constexpr IID iid = {
      0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
};
// `result` (the added script's id) is borrowed for the call.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
    : Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR> {
  static constexpr IID iid = {
      0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
};
// `result` is JSON text, borrowed for the call.
struct ICoreWebView2ExecuteScriptCompletedHandler
    : Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR> {
  static constexpr IID iid = {
      0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
};

// ---- environment options (implemented by the program; complete, 11 slots) -----------------

struct ICoreWebView2EnvironmentOptions;
// Here the direction is reversed: the runtime calls and the program answers. That is why no slot
// is Unused and each pointer needs a real function, since the runtime may call any of them. The
// count is 3 for IUnknown plus four get and put pairs, which makes 11.
struct ICoreWebView2EnvironmentOptionsVtbl {
  // Passing the interface itself as Self gives the three IUnknown functions a matching first
  // parameter, so a call needs no cast. Embedding the group as the first member puts it at slots 0
  // to 2.
  UnknownSlots<ICoreWebView2EnvironmentOptions> unknown;
  // String getters hand out a CoTaskMemAlloc copy that the caller frees.
  HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)
  (ICoreWebView2EnvironmentOptions*, LPWSTR* value);
  // The incoming string belongs to the caller, so an implementation that keeps the value has to
  // copy it rather than store the pointer.
  HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)
  (ICoreWebView2EnvironmentOptions*, LPCWSTR value);
  HRESULT(STDMETHODCALLTYPE* get_Language)(ICoreWebView2EnvironmentOptions*, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* put_Language)(ICoreWebView2EnvironmentOptions*, LPCWSTR value);
  HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)
  (ICoreWebView2EnvironmentOptions*, LPWSTR* value);
  HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)
  (ICoreWebView2EnvironmentOptions*, LPCWSTR value);
  // BOOL is a four-byte integer, not C++ bool. An implementation must write the whole BOOL through
  // the pointer; writing a single byte would leave the other three undefined for the reader.
  HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)
  (ICoreWebView2EnvironmentOptions*, BOOL* allow);
  HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)
  (ICoreWebView2EnvironmentOptions*, BOOL allow);
};
struct ICoreWebView2EnvironmentOptions {
  // The table pointer must stay the first and only data member, because the callee finds the table
  // by reading the first word of the object. The table is const, so a single static instance can
  // serve many objects.
  const ICoreWebView2EnvironmentOptionsVtbl* vtbl;
  static constexpr IID iid = {
      0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
};

// ---- environment ----------------------------------------------------------------------------

struct ICoreWebView2EnvironmentVtbl {
  // The runtime's real table goes on after the slots declared here. The struct is good for calling
  // through a pointer, but its sizeof says nothing about the full interface, and it is too short
  // to implement the interface with.
  UnknownSlots<ICoreWebView2Environment> unknown;
  // Creation is asynchronous. The returned HRESULT tells only whether the work was started; the
  // controller or a later failure arrives in the handler's Invoke, on the calling thread, which
  // therefore has to keep pumping messages.
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)
  (ICoreWebView2Environment*, HWND parent_window,
   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  // content may be null (no body); headers is a block of "Name: value" lines.
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
  (ICoreWebView2Environment*, IStream* content, int status_code, LPCWSTR reason_phrase,
   LPCWSTR headers, ICoreWebView2WebResourceResponse** response);
};
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* vtbl;
  static constexpr IID iid = {
      0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
};

// ---- controller and its fourth version ----------------------------------------------------

template <class Self>
struct ControllerSlots {
  // These 26 slots are shared by the base controller and its fourth version. The template
  // parameter changes only the type of the first argument, so each version passes its own pointer
  // without a cast while the slot positions stay identical.
  UnknownSlots<Self> unknown;
  Unused get_IsVisible;                                                  // 3
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Self*, BOOL visible);        // 4
  Unused get_Bounds;                                                     // 5
  // The rectangle must be declared by value because the calling convention for a 16-byte struct
  // differs between processors: it goes on the stack on x86, through a pointer to a copy on x64
  // and in registers on ARM64. With the true type the compiler picks the right one. The
  // coordinates are relative to the parent window's client area.
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(Self*, RECT bounds);            // 6 (RECT by value)
  Unused get_ZoomFactor;                                                 // 7
  Unused put_ZoomFactor;                                                 // 8
  Unused add_ZoomFactorChanged;                                          // 9
  Unused remove_ZoomFactorChanged;                                       // 10
  Unused SetBoundsAndZoomFactor;                                         // 11
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(Self*, MoveFocusReason reason);  // 12
  Unused add_MoveFocusRequested;                                         // 13
  Unused remove_MoveFocusRequested;                                      // 14
  Unused add_GotFocus;                                                   // 15
  Unused remove_GotFocus;                                                // 16
  Unused add_LostFocus;                                                  // 17
  Unused remove_LostFocus;                                               // 18
  Unused add_AcceleratorKeyPressed;                                      // 19
  Unused remove_AcceleratorKeyPressed;                                   // 20
  Unused get_ParentWindow;                                               // 21
  Unused put_ParentWindow;                                               // 22
  // The web view cannot observe moves of its parent window by itself. The window's move handling
  // has to call this so that popups and other screen-positioned parts follow.
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Self*);  // 23
  // Close and Release are separate duties: Close shuts the web view down, while the reference held
  // on the controller still has to be given back with Release.
  HRESULT(STDMETHODCALLTYPE* Close)(Self*);                              // 24
  // The returned pointer carries a reference that the caller must release. As the slot index is
  // 25, the function pointer lies at byte 25 * 8 = 200 of the table in a 64-bit build.
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Self*, ICoreWebView2** web_view);  // 25
};
// Inheriting works here because the derived struct adds no data members, so it remains a
// standard-layout type, which offsetof requires. The tables that do add slots embed the shared
// group as a member instead, since data members in both base and derived struct would lose that
// property.
struct ICoreWebView2ControllerVtbl : ControllerSlots<ICoreWebView2Controller> {};
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* vtbl;
  static constexpr IID iid = {
      0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
};

struct ICoreWebView2Controller4;
struct ICoreWebView2Controller4Vtbl {
  // Because the group is a member, an inherited method is reached as vtbl->controller.put_Bounds
  // here, but as vtbl->put_Bounds on the base controller.
  ControllerSlots<ICoreWebView2Controller4> controller;  // 0 to 25
  Unused get_DefaultBackgroundColor;                     // 26 (Controller2)
  Unused put_DefaultBackgroundColor;                     // 27
  Unused get_RasterizationScale;                         // 28 (Controller3)
  Unused put_RasterizationScale;                         // 29
  Unused get_ShouldDetectMonitorScaleChanges;            // 30
  Unused put_ShouldDetectMonitorScaleChanges;            // 31
  Unused add_RasterizationScaleChanged;                  // 32
  Unused remove_RasterizationScaleChanged;               // 33
  Unused get_BoundsMode;                                 // 34
  Unused put_BoundsMode;                                 // 35
  Unused get_AllowExternalDrop;                          // 36 (Controller4)
  // Slots 0 to 25 come from the shared group and eleven position-only slots, 26 to 36, follow it,
  // which puts this setter at 37. Dropping one of those eleven would make the call run a different
  // method with this signature.
  HRESULT(STDMETHODCALLTYPE* put_AllowExternalDrop)(ICoreWebView2Controller4*, BOOL allow);  // 37
};
struct ICoreWebView2Controller4 {
  const ICoreWebView2Controller4Vtbl* vtbl;
  // Ask the base controller's QueryInterface for this identifier. A runtime that predates the
  // interface answers with a failure, so the result has to be checked before the pointer is used.
  // Casting the base pointer instead would skip that check.
  static constexpr IID iid = {
      0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
};

// ---- the web view -------------------------------------------------------------------------

struct ICoreWebView2Vtbl {
  // The table runs from slot 0 to slot 59, which is 60 pointers or 480 bytes in a 64-bit build.
  // The numbers at the line ends are these indexes, counted from QueryInterface as 0.
  UnknownSlots<ICoreWebView2> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings** settings);  // 3
  // The runtime allocates the returned string and passes ownership to the caller, who frees it
  // with CoTaskMemFree. The same rule holds for the other LPWSTR out parameters of the runtime's
  // objects below.
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2*, LPWSTR* uri);                         // 4
  // Returns before the page has loaded. The NavigationStarting handlers run for this navigation
  // too, so code that cancels unknown addresses there must let the program's own start address
  // through.
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR uri);                           // 5
  Unused NavigateToString;                                                                     // 6
  // The runtime takes its own reference on the handler, so the program may release its own after
  // registering. The token written here identifies the registration for the matching remove
  // method, but that slot is declared for its position only, so a registration made through this
  // table lasts as long as the web view.
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)
  (ICoreWebView2*, ICoreWebView2NavigationStartingEventHandler* handler,
   EventRegistrationToken* token);         // 7
  Unused remove_NavigationStarting;        // 8
  Unused add_ContentLoading;               // 9
  Unused remove_ContentLoading;            // 10
  Unused add_SourceChanged;                // 11
  Unused remove_SourceChanged;             // 12
  Unused add_HistoryChanged;               // 13
  Unused remove_HistoryChanged;            // 14
  Unused add_NavigationCompleted;          // 15
  Unused remove_NavigationCompleted;       // 16
  Unused add_FrameNavigationStarting;      // 17
  Unused remove_FrameNavigationStarting;   // 18
  Unused add_FrameNavigationCompleted;     // 19
  Unused remove_FrameNavigationCompleted;  // 20
  Unused add_ScriptDialogOpening;          // 21
  Unused remove_ScriptDialogOpening;       // 22
  Unused add_PermissionRequested;          // 23
  Unused remove_PermissionRequested;       // 24
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)
  (ICoreWebView2*, ICoreWebView2ProcessFailedEventHandler* handler,
   EventRegistrationToken* token);  // 25
  Unused remove_ProcessFailed;      // 26
  // The script runs in documents created after it was added, before their own scripts, and does
  // not touch a document that is already open. It therefore has to be added before the first
  // Navigate to reach the first page. The call is asynchronous, and the handler reports when the
  // script is in place.
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)
  (ICoreWebView2*, LPCWSTR script,
   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);  // 27
  Unused RemoveScriptToExecuteOnDocumentCreated;                                // 28
  // Runs once in the current document and delivers the value as JSON, not as plain text. For the
  // script 1 + 2 the handler receives 3, but for a script that yields the string a it receives the
  // letter with its double quotes, which the receiver has to decode.
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)
  (ICoreWebView2*, LPCWSTR script,
   ICoreWebView2ExecuteScriptCompletedHandler* handler);  // 29
  Unused CapturePreview;                                  // 30
  HRESULT(STDMETHODCALLTYPE* Reload)(ICoreWebView2*);     // 31
  Unused PostWebMessageAsJson;                            // 32
  Unused PostWebMessageAsString;                          // 33
  // Messages arrive only while the IsWebMessageEnabled setting is on, so this registration and
  // put_IsWebMessageEnabled in the settings table work together.
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)
  (ICoreWebView2*, ICoreWebView2WebMessageReceivedEventHandler* handler,
   EventRegistrationToken* token);          // 34
  Unused remove_WebMessageReceived;         // 35
  Unused CallDevToolsProtocolMethod;        // 36
  Unused get_BrowserProcessId;              // 37
  Unused get_CanGoBack;                     // 38
  Unused get_CanGoForward;                  // 39
  Unused GoBack;                            // 40
  Unused GoForward;                         // 41
  Unused GetDevToolsProtocolEventReceiver;  // 42
  Unused Stop;                              // 43
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)
  (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventHandler* handler,
   EventRegistrationToken* token);                 // 44
  Unused remove_NewWindowRequested;                // 45
  Unused add_DocumentTitleChanged;                 // 46
  Unused remove_DocumentTitleChanged;              // 47
  Unused get_DocumentTitle;                        // 48
  Unused AddHostObjectToScript;                    // 49
  Unused RemoveHostObjectFromScript;               // 50
  Unused OpenDevToolsWindow;                       // 51
  Unused add_ContainsFullScreenElementChanged;     // 52
  Unused remove_ContainsFullScreenElementChanged;  // 53
  Unused get_ContainsFullScreenElement;            // 54
  // This works together with the filter method at slot 57: the handler says who answers and the
  // filter says which addresses are intercepted. Both need to be in place before the navigation
  // whose requests they should catch.
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)
  (ICoreWebView2*, ICoreWebView2WebResourceRequestedEventHandler* handler,
   EventRegistrationToken* token);     // 55
  Unused remove_WebResourceRequested;  // 56
  // uri is a glob: '*' any run of characters, '?' one character.
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)
  (ICoreWebView2*, LPCWSTR uri,
   WebResourceContext context);             // 57
  Unused RemoveWebResourceRequestedFilter;  // 58
  HRESULT(STDMETHODCALLTYPE* add_WindowCloseRequested)
  (ICoreWebView2*, ICoreWebView2WindowCloseRequestedEventHandler* handler,
   EventRegistrationToken* token);  // 59
};
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* vtbl;
  static constexpr IID iid = {
      0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
};

// ---- settings: the base interface and the later versions we set through --------------------

template <class Self>
struct SettingsSlots {
  // The properties come in pairs, with the getter at an odd slot and its setter at the next even
  // one, as in 3 and 4 for IsScriptEnabled. That parity is a quick check when slots are edited.
  // Settings such as script and web message support take effect at the next navigation, so they
  // belong before the first Navigate.
  UnknownSlots<Self> unknown;
  Unused get_IsScriptEnabled;                                                        // 3
  HRESULT(STDMETHODCALLTYPE* put_IsScriptEnabled)(Self*, BOOL value);                // 4
  Unused get_IsWebMessageEnabled;                                                    // 5
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(Self*, BOOL value);            // 6
  Unused get_AreDefaultScriptDialogsEnabled;                                         // 7
  Unused put_AreDefaultScriptDialogsEnabled;                                         // 8
  Unused get_IsStatusBarEnabled;                                                     // 9
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(Self*, BOOL value);             // 10
  Unused get_AreDevToolsEnabled;                                                     // 11
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(Self*, BOOL value);             // 12
  Unused get_AreDefaultContextMenusEnabled;                                          // 13
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(Self*, BOOL value);  // 14
  Unused get_AreHostObjectsAllowed;                                                  // 15
  Unused put_AreHostObjectsAllowed;                                                  // 16
  Unused get_IsZoomControlEnabled;                                                   // 17
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(Self*, BOOL value);           // 18
  Unused get_IsBuiltInErrorPageEnabled;                                              // 19
  Unused put_IsBuiltInErrorPageEnabled;                                              // 20
};
struct ICoreWebView2SettingsVtbl : SettingsSlots<ICoreWebView2Settings> {};
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* vtbl;
  static constexpr IID iid = {
      0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
};

struct ICoreWebView2Settings3;
struct ICoreWebView2Settings3Vtbl {
  // The shared group fills 21 slots, so the first later slot is 21. Slots 21 to 24 are written out
  // instead of using Settings2To4Slots, because that block declares slot 24 as Unused and this is
  // the table through which slot 24 is called.
  SettingsSlots<ICoreWebView2Settings3> settings;  // 0 to 20
  Unused get_UserAgent;                            // 21
  Unused put_UserAgent;                            // 22
  Unused get_AreBrowserAcceleratorKeysEnabled;     // 23
  HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)
  (ICoreWebView2Settings3*, BOOL);  // 24
};
struct ICoreWebView2Settings3 {
  const ICoreWebView2Settings3Vtbl* vtbl;
  static constexpr IID iid = {
      0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
};

// Slots 21 to 28 (Settings2 to Settings4), declared for their positions.
struct Settings2To4Slots {
  // This block holds eight pointers and nothing else, so it has no padding and can be embedded
  // between other groups without shifting them. It moves the next free slot from 21 to 29.
  Unused get_UserAgent;                         // 21
  Unused put_UserAgent;                         // 22
  Unused get_AreBrowserAcceleratorKeysEnabled;  // 23
  Unused put_AreBrowserAcceleratorKeysEnabled;  // 24
  Unused get_IsPasswordAutosaveEnabled;         // 25
  Unused put_IsPasswordAutosaveEnabled;         // 26
  Unused get_IsGeneralAutofillEnabled;          // 27
  Unused put_IsGeneralAutofillEnabled;          // 28
};

struct ICoreWebView2Settings5;
struct ICoreWebView2Settings5Vtbl {
  SettingsSlots<ICoreWebView2Settings5> settings;                                     // 0 to 20
  Settings2To4Slots later;                                                            // 21 to 28
  Unused get_IsPinchZoomEnabled;                                                      // 29
  // The index adds up as 21 shared slots, 8 from the block and 1 for the getter, giving 30. The
  // setter works only on a pointer obtained with the Settings5 identifier, not on a cast base
  // settings pointer.
  HRESULT(STDMETHODCALLTYPE* put_IsPinchZoomEnabled)(ICoreWebView2Settings5*, BOOL);  // 30
};
struct ICoreWebView2Settings5 {
  const ICoreWebView2Settings5Vtbl* vtbl;
  static constexpr IID iid = {
      0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
};

struct ICoreWebView2Settings6;
struct ICoreWebView2Settings6Vtbl {
  SettingsSlots<ICoreWebView2Settings6> settings;  // 0 to 20
  Settings2To4Slots later;                         // 21 to 28
  Unused get_IsPinchZoomEnabled;                   // 29
  Unused put_IsPinchZoomEnabled;                   // 30
  Unused get_IsSwipeNavigationEnabled;             // 31
  // Each later settings interface extends the one before it, so the two pinch zoom slots of
  // Settings5 must be repeated before this pair can start at 31.
  HRESULT(STDMETHODCALLTYPE* put_IsSwipeNavigationEnabled)(ICoreWebView2Settings6*, BOOL);  // 32
};
struct ICoreWebView2Settings6 {
  const ICoreWebView2Settings6Vtbl* vtbl;
  static constexpr IID iid = {
      0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
};

struct ICoreWebView2Settings9;
struct ICoreWebView2Settings9Vtbl {
  SettingsSlots<ICoreWebView2Settings9> settings;  // 0 to 20
  Settings2To4Slots later;                         // 21 to 28
  Unused get_IsPinchZoomEnabled;                   // 29 (Settings5)
  Unused put_IsPinchZoomEnabled;                   // 30
  Unused get_IsSwipeNavigationEnabled;             // 31 (Settings6)
  Unused put_IsSwipeNavigationEnabled;             // 32
  Unused get_HiddenPdfToolbarItems;                // 33 (Settings7)
  Unused put_HiddenPdfToolbarItems;                // 34
  Unused get_IsReputationCheckingRequired;         // 35 (Settings8)
  Unused put_IsReputationCheckingRequired;         // 36
  Unused get_IsNonClientRegionSupportEnabled;      // 37 (Settings9)
  // The highest settings slot used: 21 shared, 8 from the block and nine position-only slots place
  // it at 38. It lets page regions marked with the app-region style act like a title bar. Runtimes
  // without Settings9 refuse the QueryInterface, so callers need to work without this feature.
  HRESULT(STDMETHODCALLTYPE* put_IsNonClientRegionSupportEnabled)
  (ICoreWebView2Settings9*, BOOL);  // 38
};
struct ICoreWebView2Settings9 {
  const ICoreWebView2Settings9Vtbl* vtbl;
  static constexpr IID iid = {
      0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
};

// ---- event arguments ----------------------------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationStartingEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR* uri);  // 3
  Unused get_IsUserInitiated;                                                                   // 4
  Unused get_IsRedirected;                                                                      // 5
  Unused get_RequestHeaders;                                                                    // 6
  Unused get_Cancel;                                                                            // 7
  // The decision must be made before Invoke returns, as the runtime reads it then. Leaving it
  // unset lets the navigation go on.
  HRESULT(STDMETHODCALLTYPE* put_Cancel)
  (ICoreWebView2NavigationStartingEventArgs*, BOOL cancel);  // 8
};
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
  static constexpr IID iid = {
      0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
};

// Not in the facts sheet: the identifier and slot 3 are Microsoft's documented ones.
struct ICoreWebView2ProcessFailedEventArgsVtbl {
  UnknownSlots<ICoreWebView2ProcessFailedEventArgs> unknown;
  // The kind is written through the pointer as a 32-bit value, which matches the fixed underlying
  // type of ProcessFailedKind.
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)
  (ICoreWebView2ProcessFailedEventArgs*, ProcessFailedKind* kind);  // 3
};
struct ICoreWebView2ProcessFailedEventArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
  static constexpr IID iid = {
      0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
};

struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NewWindowRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR* uri);  // 3
  Unused put_NewWindow;                                                                         // 4
  Unused get_NewWindow;                                                                         // 5
  // With TRUE and no replacement window supplied, the runtime opens no window of its own, and the
  // program is free to deal with the address itself. Left at its default, the runtime opens its
  // own popup window.
  HRESULT(STDMETHODCALLTYPE* put_Handled)
  (ICoreWebView2NewWindowRequestedEventArgs*, BOOL handled);  // 6
};
struct ICoreWebView2NewWindowRequestedEventArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* vtbl;
  static constexpr IID iid = {
      0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
};

struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequestedEventArgs> unknown;
  // Gives the caller a reference to release. The request object is the starting point for the
  // address, method, body and headers.
  HRESULT(STDMETHODCALLTYPE* get_Request)
  (ICoreWebView2WebResourceRequestedEventArgs*,
   ICoreWebView2WebResourceRequest** request);  // 3
  Unused get_Response;                          // 4
  // Takes a response made by the environment's CreateWebResourceResponse. If none is set by the
  // time the event ends, the request goes on to the network as usual.
  HRESULT(STDMETHODCALLTYPE* put_Response)
  (ICoreWebView2WebResourceRequestedEventArgs*,
   ICoreWebView2WebResourceResponse* response);  // 5
  // Needed when the answer is not ready inside Invoke. Take the deferral before Invoke returns,
  // keep a reference on the arguments, then call put_Response, Complete and finally Release.
  // Completing before put_Response would let the request continue without the answer.
  HRESULT(STDMETHODCALLTYPE* GetDeferral)
  (ICoreWebView2WebResourceRequestedEventArgs*,
   ICoreWebView2Deferral** deferral);  // 6
};
struct ICoreWebView2WebResourceRequestedEventArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
  static constexpr IID iid = {
      0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
};

struct ICoreWebView2WebResourceRequestVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequest> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR* uri);        // 3
  Unused put_Uri;                                                                            // 4
  HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest*, LPWSTR* method);  // 5
  Unused put_Method;                                                                         // 6
  // content may come back null (no body).
  HRESULT(STDMETHODCALLTYPE* get_Content)
  (ICoreWebView2WebResourceRequest*, IStream** content);  // 7
  Unused put_Content;                                     // 8
  // The collection is returned with a reference of its own. Its lookup methods are declared for
  // position only, so headers are read by walking the iterator from GetIterator.
  HRESULT(STDMETHODCALLTYPE* get_Headers)
  (ICoreWebView2WebResourceRequest*,
   ICoreWebView2HttpRequestHeaders** headers);  // 9
};
struct ICoreWebView2WebResourceRequest {
  const ICoreWebView2WebResourceRequestVtbl* vtbl;
  static constexpr IID iid = {
      0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
};

// Created by the environment and handed back to the runtime; we call none of its methods.
struct ICoreWebView2WebResourceResponse {
  // Only the IUnknown slots are declared, since the program needs no more than Release to drop its
  // reference once put_Response has been called.
  const UnknownSlots<ICoreWebView2WebResourceResponse>* vtbl;
  static constexpr IID iid = {
      0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

struct ICoreWebView2HttpRequestHeadersVtbl {
  UnknownSlots<ICoreWebView2HttpRequestHeaders> unknown;
  Unused GetHeader;     // 3
  Unused GetHeaders;    // 4
  Unused Contains;      // 5
  Unused SetHeader;     // 6
  Unused RemoveHeader;  // 7
  HRESULT(STDMETHODCALLTYPE* GetIterator)
  (ICoreWebView2HttpRequestHeaders*,
   ICoreWebView2HttpHeadersCollectionIterator** iterator);  // 8
};
struct ICoreWebView2HttpRequestHeaders {
  const ICoreWebView2HttpRequestHeadersVtbl* vtbl;
  static constexpr IID iid = {
      0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
};

struct ICoreWebView2HttpHeadersCollectionIteratorVtbl {
  UnknownSlots<ICoreWebView2HttpHeadersCollectionIterator> unknown;
  // Returns two separate strings, and both must be freed on each pass. Call it only while
  // get_HasCurrentHeader reports TRUE.
  HRESULT(STDMETHODCALLTYPE* GetCurrentHeader)
  (ICoreWebView2HttpHeadersCollectionIterator*, LPWSTR* name,
   LPWSTR* value);  // 3
  // Check this before the first read, because an empty collection has no current header. The loop
  // is then: check, read, MoveNext.
  HRESULT(STDMETHODCALLTYPE* get_HasCurrentHeader)
  (ICoreWebView2HttpHeadersCollectionIterator*, BOOL*);  // 4
  // Reports whether a header is current after the step. With two headers, the first call gives
  // TRUE and the second gives FALSE, which ends the walk.
  HRESULT(STDMETHODCALLTYPE* MoveNext)
  (ICoreWebView2HttpHeadersCollectionIterator*, BOOL* has_next);  // 5
};
struct ICoreWebView2HttpHeadersCollectionIterator {
  const ICoreWebView2HttpHeadersCollectionIteratorVtbl* vtbl;
  static constexpr IID iid = {
      0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
};

struct ICoreWebView2DeferralVtbl {
  UnknownSlots<ICoreWebView2Deferral> unknown;
  // Ends the wait that GetDeferral began. It has to be called on failure paths too, or the request
  // stays pending; Release alone is not the signal.
  HRESULT(STDMETHODCALLTYPE* Complete)(ICoreWebView2Deferral*);  // 3
};
struct ICoreWebView2Deferral {
  const ICoreWebView2DeferralVtbl* vtbl;
  static constexpr IID iid = {
      0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
};

struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebMessageReceivedEventArgs> unknown;
  // The URI of the document that posted the message.
  HRESULT(STDMETHODCALLTYPE* get_Source)
  (ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* uri);  // 3
  // The JSON form would carry a posted string with its quotes and escapes, whereas the string
  // method in slot 5 gives the bare text.
  Unused get_WebMessageAsJson;                               // 4
  // Fails with E_INVALIDARG when the page posted anything but a string.
  HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)
  (ICoreWebView2WebMessageReceivedEventArgs*,
   LPWSTR* message);  // 5
};
struct ICoreWebView2WebMessageReceivedEventArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
  static constexpr IID iid = {
      0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
};

// ---- loader exports (WebView2Loader.dll) --------------------------------------------------

using GetAvailableBrowserVersionStringFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder,
                                                                    LPWSTR* version);
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The export names are narrow strings, the form GetProcAddress takes, and must match in spelling
// and case. The lookup returns an untyped function pointer, so nothing but care ties this name to
// GetAvailableBrowserVersionStringFn.
inline constexpr char get_available_browser_version_string[] =
    "GetAvailableCoreWebView2BrowserVersionString";
// Pairs with CreateEnvironmentWithOptionsFn. A success return means only that creation began; the
// environment comes through the handler. A null browser folder selects the installed runtime.
inline constexpr char create_environment_with_options[] =
    "CreateCoreWebView2EnvironmentWithOptions";

// The runtime's own entry point (EBWebView\<arch>\EmbeddedBrowserWebView.dll), used when no
// loader DLL stands beside the executable. The first argument's meaning is not documented;
// every known caller passes 1. runtime_kind: 0 installed runtime, 1 fixed-version folder.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    BOOL unknown_flag, int runtime_kind, PCWSTR user_data_folder, Unknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Pairs with the internal function type above, whose argument list differs from the loader's, so
// the two types cannot be swapped. The options travel as Unknown, which works because the options
// object starts with the same three slots; its QueryInterface is then the way to the full options
// interface.
inline constexpr char create_web_view_environment_with_options_internal[] =
    "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace tavrolinde::backend::windows::abi
