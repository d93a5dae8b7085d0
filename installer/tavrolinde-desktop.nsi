; Per-user installer of the Windows program, made by makensis (Debian's NSIS) from the build:
;
;   makensis /DCONFIG=<build>/installer/config.nsh /DPROGRAM=<tavrolinde-desktop.exe>
;            /DOUTFILE=<setup.exe> installer/tavrolinde-desktop.nsi
;
; config.nsh is written by installer/CMakeLists.txt from the build settings: PRODUCT_NAME,
; EXE_NAME, APP_ID, PUBLISHER, VERSION, ICON, TOAST_IMAGE, LICENSE_FILE, NOTICES_FILE,
; SIDE_PICTURE, HEADER_PICTURE (installer/make_art.sh), HELPER, RUNTIME_DOWNLOAD_URL.
; With /DSIGN_SCRIPT=<script> the uninstaller is signed by that script as it is written.
;
; No administrator rights: everything goes under the user's own folders and HKCU.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "${CONFIG}"
!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PROGRAM_FILE "${EXE_NAME}.exe"
!define TOAST_IMAGE_FILE "${EXE_NAME}.png"
!define UNINSTALLER_FILE "uninstall.exe"
; The licence and the third-party notices, as text files Windows opens with a double click.
!define LICENSE_INSTALLED "LICENSE.txt"
!define NOTICES_INSTALLED "THIRD-PARTY-NOTICES.txt"
!define HELPER_FILE "tavrolinde-setup-helper.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; Where Windows looks up the display name and icon of a toast's application identity.
!define APP_ID_KEY "Software\Classes\AppUserModelId\${APP_ID}"
; The web view's profile folder, which the program names after the application id.
!define PROFILE_DIR "$LOCALAPPDATA\${APP_ID}"
; How long a running program is given to quit after it was asked to, with the web view
; processes that hold its profile folder until they have exited.
!define CLOSE_WAIT_MS 10000
; How long removing the profile keeps trying while something in it is still in use.
!define REMOVE_RETRY_MS 5000

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!ifdef SIGN_SCRIPT
  !uninstfinalize '"${SIGN_SCRIPT}" sign-in-place "%1"' = 0
!endif

; ---- pages ---------------------------------------------------------------------------------------
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The product's own pictures instead of the stock wizard art.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_PICTURE}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_PICTURE}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT_NAME} ${VERSION} for you. It needs no \
  administrator rights and puts ${PRODUCT_NAME} in your Start menu.$\r$\n$\r$\nIf ${PRODUCT_NAME} \
  is running, Setup asks it to quit first.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
Page custom RuntimePage
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.RemovePage un.RemovePageLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---- version record of the setup program ---------------------------------------------------------
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; ---- shared by the installer and the uninstaller -------------------------------------------------

; Asks every running program to quit (the helper closes its main windows) and waits for its
; processes to end: the program's, and the web view processes using its profile folder, which
; hold files there until they exit. When one is still there, the user is asked to close it.
; Silent mode gives up instead of asking.
!macro CLOSE_RUNNING_PROGRAM
  retry:
    ExecWait '"$PLUGINSDIR\${HELPER_FILE}" close-running ${CLOSE_WAIT_MS} \
      "$INSTDIR\${PROGRAM_FILE}" "${PROFILE_DIR}"' $0
    ${If} $0 != 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT_NAME} is still running.$\r$\n$\r$\nClose it, then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      Abort "${PRODUCT_NAME} is still running; close it and try again."
    ${EndIf}
!macroend

; ---- installer -----------------------------------------------------------------------------------
Var RuntimeFound

Function .onInit
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${HELPER_FILE}" "${HELPER}"
FunctionEnd

; The WebView2 runtime, looked for with the program's own rules for the program about to be
; installed. When it is missing this page says so and links to the download page; nothing is
; downloaded, and installing goes on (the program shows the same link when it starts).
Function RuntimePage
  ExecWait '"$PLUGINSDIR\${HELPER_FILE}" runtime "$INSTDIR\${PROGRAM_FILE}"' $RuntimeFound
  ${If} $RuntimeFound == 0
    Abort  ; found: no page
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "WebView2 Runtime not found" \
    "${PRODUCT_NAME} shows its window with the Microsoft Edge WebView2 Runtime."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 48u \
    "The WebView2 Runtime is not installed for this user. ${PRODUCT_NAME} can be installed now, \
    but it will not start until the runtime is there.$\r$\n$\r$\nDownload the runtime from:"
  Pop $0
  ${NSD_CreateLink} 0 52u 100% 12u "${RUNTIME_DOWNLOAD_URL}"
  Pop $0
  SetCtlColors $0 0000CC transparent
  ${NSD_OnClick} $0 OpenRuntimeDownloadPage
  ${NSD_CreateLabel} 0 72u 100% 24u \
    "Choose Install to install ${PRODUCT_NAME} anyway, or Cancel to install the runtime first."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function OpenRuntimeDownloadPage
  Pop $0
  ExecShell "open" "${RUNTIME_DOWNLOAD_URL}"
FunctionEnd

Section "Install"
  !insertmacro CLOSE_RUNNING_PROGRAM
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  File "/oname=${TOAST_IMAGE_FILE}" "${TOAST_IMAGE}"
  File "/oname=${LICENSE_INSTALLED}" "${LICENSE_FILE}"
  File "/oname=${NOTICES_INSTALLED}" "${NOTICES_FILE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"

  ; Toasts under the application identity: its display name and icon.
  WriteRegStr HKCU "${APP_ID_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${APP_ID_KEY}" "IconUri" "$INSTDIR\${TOAST_IMAGE_FILE}"

  ; Start-menu shortcut carrying the identity as System.AppUserModel.ID (the helper sets the
  ; property, which NSIS cannot); a plain shortcut if that fails.
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  ExecWait '"$PLUGINSDIR\${HELPER_FILE}" shortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" \
    "$INSTDIR\${PROGRAM_FILE}" "${APP_ID}" "${PRODUCT_NAME}"' $0
  ${If} $0 != 0
    DetailPrint "The shortcut's application identity could not be set; a plain shortcut instead."
    CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${PROGRAM_FILE}"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; ---- uninstaller ---------------------------------------------------------------------------------
Var RemoveProfileBox
Var RemoveProfile

Function un.onInit
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${HELPER_FILE}" "${HELPER}"
  StrCpy $RemoveProfile ${BST_UNCHECKED}
FunctionEnd

; What is removed, and a box (unticked) for the user's own data. Silent mode skips the page,
; so the data stay.
Function un.RemovePage
  !insertmacro MUI_HEADER_TEXT "Uninstall ${PRODUCT_NAME}" \
    "Remove ${PRODUCT_NAME} from your computer."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u \
    "${PRODUCT_NAME} will be removed from $INSTDIR, with its Start-menu shortcut.$\r$\n$\r$\n\
    Your data (sign-in, settings and the service's saved pages) stay unless you tick the box."
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "&Also remove my ${PRODUCT_NAME} data"
  Pop $RemoveProfileBox
  ${NSD_CreateLabel} 12u 58u 100% 12u "${PROFILE_DIR}"
  Pop $0
  nsDialogs::Show
FunctionEnd

Function un.RemovePageLeave
  ${NSD_GetState} $RemoveProfileBox $RemoveProfile
FunctionEnd

Section "Uninstall"
  !insertmacro CLOSE_RUNNING_PROGRAM
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${TOAST_IMAGE_FILE}"
  Delete "$INSTDIR\${LICENSE_INSTALLED}"
  Delete "$INSTDIR\${NOTICES_INSTALLED}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  RMDir "$INSTDIR"  ; only when nothing else is in it
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${APP_ID_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $RemoveProfile == ${BST_CHECKED}
    Call un.RemoveProfile
  ${EndIf}
SectionEnd

; The profile folder, removed by the helper, which tries again briefly while something in it is
; still in use; what it could not remove is listed in the details and the user is told.
Function un.RemoveProfile
  ExecWait '"$PLUGINSDIR\${HELPER_FILE}" remove-folder "${PROFILE_DIR}" ${REMOVE_RETRY_MS} \
    "$PLUGINSDIR\profile-left.txt"' $0
  ${If} $0 != 0
    DetailPrint "Could not remove all of ${PROFILE_DIR}; still there:"
    ClearErrors
    FileOpen $1 "$PLUGINSDIR\profile-left.txt" r
    ${IfNot} ${Errors}
      ${Do}
        FileReadUTF16LE $1 $2
        ${If} ${Errors}
          ${ExitDo}
        ${EndIf}
        DetailPrint "  $2"
      ${Loop}
      FileClose $1
    ${EndIf}
    MessageBox MB_OK|MB_ICONEXCLAMATION "Some of your ${PRODUCT_NAME} data could not be removed \
      because a program is still using them. What is left is in:$\r$\n$\r$\n${PROFILE_DIR}" /SD IDOK
  ${EndIf}
FunctionEnd
