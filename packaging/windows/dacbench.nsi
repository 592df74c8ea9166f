; The Windows installer: dacbench-<version>-setup.exe (64-bit).
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder> -DLISTS=<folder> -DICON=<file.ico>
;            -DOUTFILE=<setup.exe> dacbench.nsi
;
; STAGE holds what is installed, laid out as in the zip (the programs, their
; libraries, the texts, source\); LISTS holds install-files.nsh and
; uninstall-files.nsh, the File and Delete lines of exactly those files
; (nsis-file-lists.cmake writes them), so the uninstaller removes what this
; installer put there and nothing else.
;
; For everyone (Program Files\dacbench, needs administrator rights) or for
; the current user alone (%LOCALAPPDATA%\Programs\dacbench, no administrator
; rights): the installer asks, or takes /AllUsers or /CurrentUser; silent
; (/S) it installs for everyone when run as an administrator, else for the
; user. It runs without elevation and asks for it only when everyone was
; chosen. Start-menu shortcuts for both windows, dacctl on PATH when chosen
; (the "dacctl on PATH" component, or /PATH), the uninstaller in Apps &
; features, and a page on binding WinUSB to the board.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION | STAGE | LISTS | ICON | OUTFILE
  !error "makensis -DVERSION=... -DSTAGE=... -DLISTS=... -DICON=... -DOUTFILE=... dacbench.nsi"
!endif

!define PRODUCT dacbench
!define PUBLISHER "the dacbench developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dacbench"
!define ENVIRONMENT_ALL "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define ENVIRONMENT_USER "Environment"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
!include x64.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) ${PUBLISHER}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"

Var AllUsers        ; 1: for everyone, 0: for this user
Var ModeGiven       ; 1: /AllUsers or /CurrentUser was on the command line
Var ModeAllRadio
Var PathRest        ; PATH entries not looked at yet
Var PathEntry       ; the entry PathNext took off

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
Page custom WinUsbPageShow
!define MUI_FINISHPAGE_RUN "$INSTDIR\dacbench-sim.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Open dacbench on the simulated board"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; SHCTX, the registry root below, is HKLM for everyone and HKCU for the user
; (SetShellVarContext). A previous installation's folder is kept.

; ---------------------------------------------------------------------------
; Who the installation is for

!macro SetMode UN
  Function ${UN}SetMode
    ${If} $AllUsers == 1
      SetShellVarContext all
      StrCpy $1 "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      SetShellVarContext current
      ; FOLDERID_UserProgramFiles
      GetKnownFolderPath $1 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}
      ${If} $1 == ""
        StrCpy $1 "$LOCALAPPDATA\Programs"
      ${EndIf}
      StrCpy $1 "$1\${PRODUCT}"
    ${EndIf}
    !if "${UN}" == ""
      ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $0 != ""
        StrCpy $INSTDIR $0
      ${Else}
        StrCpy $INSTDIR $1
      ${EndIf}
    !endif
  FunctionEnd
!macroend
!insertmacro SetMode ""
!insertmacro SetMode "un."

; IsAdmin: pushes 1 when this process has administrator rights (elevated).
!macro IsAdmin UN
  Function ${UN}IsAdmin
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
      Push 1
    ${Else}
      Push 0
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro IsAdmin ""
!insertmacro IsAdmin "un."

; Elevate PROGRAM ARGUMENTS: starts PROGRAM again with administrator rights
; (Windows asks); sets the error flag when it could not.
!macro Elevate PROGRAM ARGUMENTS
  ClearErrors
  ExecShell "runas" `"${PROGRAM}"` `${ARGUMENTS}`
!macroend

Function ModePageShow
  ${If} $ModeGiven == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "Who is it for?" "Install dacbench for everyone or for you alone."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "For everyone, dacbench goes in Program Files, which needs administrator rights. For you alone, it needs none."
  Pop $0
  ${NSD_CreateRadioButton} 10u 34u -10u 12u "For everyone who uses this computer"
  Pop $ModeAllRadio
  ReadEnvStr $1 USERNAME
  ${NSD_CreateRadioButton} 10u 52u -10u 12u "Only for me ($1)"
  Pop $1
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeAllRadio
  ${Else}
    ${NSD_Check} $1
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAllRadio $0
  ${If} $0 == ${BST_CHECKED}
    Call IsAdmin
    Pop $1
    ${If} $1 == 0
      !insertmacro Elevate "$EXEPATH" "/AllUsers"
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONEXCLAMATION "Installing for everyone needs administrator rights; without them, choose Only for me."
        Abort
      ${EndIf}
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call SetMode
FunctionEnd

; ---------------------------------------------------------------------------
; PATH: one entry, added and removed whole; a PATH longer than NSIS holds
; (NSIS_MAX_STRLEN) is never written back cut short.

; PathNext: takes the first entry off $PathRest into $PathEntry.
!macro PathNext UN
  Function ${UN}PathNext
    Push $0
    Push $1
    Push $2
    StrCpy $0 0
    StrLen $1 $PathRest
    ${Do}
      ${If} $0 >= $1
        StrCpy $PathEntry $PathRest
        StrCpy $PathRest ""
        ${Break}
      ${EndIf}
      StrCpy $2 $PathRest 1 $0
      ${If} $2 == ";"
        StrCpy $PathEntry $PathRest $0
        IntOp $0 $0 + 1
        StrCpy $PathRest $PathRest "" $0
        ${Break}
      ${EndIf}
      IntOp $0 $0 + 1
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro PathNext ""
!insertmacro PathNext "un."

; HasPathValue ROOT KEY: $3 is 1 when KEY has a value named Path.
!macro HasPathValue ROOT KEY
  StrCpy $3 0
  StrCpy $4 0
  ${Do}
    EnumRegValue $5 ${ROOT} "${KEY}" $4
    ${If} $5 == ""
      ${Break}
    ${ElseIf} $5 == "Path"
      StrCpy $3 1
      ${Break}
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
!macroend

; ReadPath: the PATH of everyone or of the user into $0; $1 is 1 when there
; is a Path that could not be read whole: ReadRegStr reads nothing, and only
; fails, from a value longer than NSIS_MAX_STRLEN.
!macro ReadPath UN
  Function ${UN}ReadPath
    StrCpy $3 0
    ClearErrors
    ${If} $AllUsers == 1
      ReadRegStr $0 HKLM "${ENVIRONMENT_ALL}" "Path"
      ${If} ${Errors}
        !insertmacro HasPathValue HKLM "${ENVIRONMENT_ALL}"
      ${EndIf}
    ${Else}
      ReadRegStr $0 HKCU "${ENVIRONMENT_USER}" "Path"
      ${If} ${Errors}
        !insertmacro HasPathValue HKCU "${ENVIRONMENT_USER}"
      ${EndIf}
    ${EndIf}
    StrCpy $1 $3
  FunctionEnd
!macroend
!insertmacro ReadPath ""
!insertmacro ReadPath "un."

!macro WritePath
  ${If} $AllUsers == 1
    WriteRegExpandStr HKLM "${ENVIRONMENT_ALL}" "Path" $0
  ${ElseIf} $0 == ""
    DeleteRegValue HKCU "${ENVIRONMENT_USER}" "Path"
  ${Else}
    WriteRegExpandStr HKCU "${ENVIRONMENT_USER}" "Path" $0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function AddToPath
  Call ReadPath
  StrLen $2 $0
  StrLen $3 $INSTDIR
  IntOp $2 $2 + $3
  IntOp $3 ${NSIS_MAX_STRLEN} - 2
  ${If} $2 >= $3
    StrCpy $1 1
  ${EndIf}
  ${If} $1 == 1
    DetailPrint "PATH is too long to change here: $INSTDIR is not added to it"
    MessageBox MB_OK|MB_ICONEXCLAMATION "PATH is too long for the installer to change safely: add $INSTDIR to it yourself to run dacctl from any folder." /SD IDOK
    Return
  ${EndIf}
  StrCpy $PathRest $0
  ${Do}
    ${If} $PathRest == ""
      ${Break}
    ${EndIf}
    Call PathNext
    ${If} $PathEntry == $INSTDIR
      DetailPrint "PATH already holds $INSTDIR"
      Return
    ${EndIf}
  ${Loop}
  StrCpy $2 $0 1 -1
  ${If} $0 == ""
    StrCpy $0 $INSTDIR
  ${ElseIf} $2 == ";"
    StrCpy $0 "$0$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  !insertmacro WritePath
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
  DetailPrint "Added $INSTDIR to PATH"
FunctionEnd

; Drops every PATH entry that is $INSTDIR (letter case aside), if the
; installer added it.
Function un.RemoveFromPath
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 != 1
    Return
  ${EndIf}
  Call un.ReadPath
  ${If} $1 == 1
    DetailPrint "PATH is too long to change here: remove $INSTDIR from it yourself"
    Return
  ${EndIf}
  StrCpy $PathRest $0
  StrCpy $0 "" ; the entries kept
  ${Do}
    ${If} $PathRest == ""
      ${Break}
    ${EndIf}
    Call un.PathNext
    ${If} $PathEntry == $INSTDIR
      ${Continue}
    ${ElseIf} $0 == ""
      StrCpy $0 $PathEntry
    ${Else}
      StrCpy $0 "$0;$PathEntry"
    ${EndIf}
  ${Loop}
  !insertmacro WritePath
  DetailPrint "Removed $INSTDIR from PATH"
FunctionEnd

; ---------------------------------------------------------------------------
; What is installed

Section "dacbench (required)" SectionMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${LISTS}/install-files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\dacbench.lnk" "$INSTDIR\dacbench.exe" "" \
    "$INSTDIR\dacbench.exe" 0 SW_SHOWNORMAL "" "The DAC board's bench tool"
  CreateShortcut "$SMPROGRAMS\dacbench (simulated board).lnk" "$INSTDIR\dacbench-sim.exe" "" \
    "$INSTDIR\dacbench-sim.exe" 0 SW_SHOWNORMAL "" "The bench tool on a simulated board"

  ${If} $AllUsers == 1
    StrCpy $1 "/AllUsers"
  ${Else}
    StrCpy $1 "/CurrentUser"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dacbench.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $1'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $1 /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $2
SectionEnd

Section /o "dacctl on PATH (run it from any command prompt)" SectionPath
  Call AddToPath
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "dacbench is a 64-bit program." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ${GetParameters} $R0
  StrCpy $ModeGiven 0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    StrCpy $ModeGiven 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
    StrCpy $ModeGiven 1
  ${EndIf}
  Call IsAdmin
  Pop $R2
  ${If} $ModeGiven == 0
    StrCpy $AllUsers $R2
  ${ElseIf} $AllUsers == 1
  ${AndIf} $R2 == 0
    !insertmacro Elevate "$EXEPATH" "$R0"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "Installing for everyone needs administrator rights." /SD IDOK
      SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    ${EndIf}
    Quit
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionPath} ${SF_SELECTED}
  ${EndIf}
  Call SetMode
FunctionEnd

; ---------------------------------------------------------------------------
; After the files: letting dacbench open the board

Function WinUsbPageShow
  !insertmacro MUI_HEADER_TEXT "Letting dacbench open the board" "Windows' own WinUSB driver, bound once."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 30u "dacbench and dacctl reach the board through Windows' WinUSB driver. Unless the board's firmware asks Windows for WinUSB by itself, bind it once, with the board plugged in:"
  Pop $0
  ${NSD_CreateLabel} 10u 32u -10u 30u "With Zadig: choose the board in the list (Options > List All Devices if it is missing), choose WinUSB as the driver, then Install Driver."
  Pop $0
  ${NSD_CreateLink} 10u 62u -10u 10u "Zadig: https://zadig.akeo.ie"
  Pop $0
  SetCtlColors $0 0000EE transparent
  ${NSD_OnClick} $0 WinUsbOpenZadig
  ${NSD_CreateLabel} 10u 76u -10u 30u "Or in Device Manager: right-click the board, Update driver, Browse my computer for drivers, Let me pick from a list, Universal Serial Bus devices, WinUSB Device."
  Pop $0
  ${NSD_CreateLabel} 0 108u 100% 24u "Then run  dacctl doctor : it checks that the board is attached and WinUSB bound, and reads its status. README-windows.txt in $INSTDIR says more."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function WinUsbOpenZadig
  ExecShell "open" "https://zadig.akeo.ie"
FunctionEnd

; ---------------------------------------------------------------------------
; The uninstaller: what the installer put there, and nothing of the user's
; own (settings in %APPDATA%\dacbench, simulated boards in
; %LOCALAPPDATA%\dacbench stay).

Function un.onInit
  SetRegView 64
  ${GetParameters} $R0
  ; Not said: the installation whose folder this is.
  ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 == $INSTDIR
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ${If} $AllUsers == 1
    Call un.IsAdmin
    Pop $R2
    ${If} $R2 == 0
      !insertmacro Elevate "$INSTDIR\uninstall.exe" "/AllUsers $R0"
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "Removing dacbench for everyone needs administrator rights." /SD IDOK
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
  Call un.SetMode
FunctionEnd

Section "Uninstall"
  Call un.RemoveFromPath
  Delete "$SMPROGRAMS\dacbench.lnk"
  Delete "$SMPROGRAMS\dacbench (simulated board).lnk"
  !include "${LISTS}/uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
