; The installer of both kinds of the network source filter module.
;
;   makensis -DVERSION=1.0.0.1 -DPUBLISHER=<maker> -DCOPYRIGHT=<copyright line> \
;            -DRELEASE_DIR=<the zip's tree> -DOUTFILE=<setup.exe> installer/luX5NetSource.nsi
;
; RELEASE_DIR holds the files as scripts/package.sh puts them into the zip:
; x86\ and x64\ modules, tools\x86\ and tools\x64\ recorders, LICENSE.txt and
; THIRD-PARTY-NOTICES.txt.
;
; Layout: one product folder in the system's native Program Files with the
; kinds side by side, x86\ and x64\ (and tools\x86\, tools\x64\), as in the
; zip. On 64-bit Windows that is $PROGRAMFILES64, not "Program Files (x86)":
; the product is not a 32-bit program only, and one folder keeps one
; uninstaller and one Add/Remove entry for both kinds. 32-bit Windows gets
; the 32-bit kind alone, x86\ and tools\x86\.
;
; The Add/Remove entry lives in the system's native registry view (64-bit on
; 64-bit Windows), beside the native Program Files folder it points to; the
; installer and the uninstaller both switch to that view in their init
; functions, so they always find the same entry.
;
; Registration is the modules' own (regsvr32 calls DllRegisterServer and
; DllUnregisterServer); this script never writes or deletes class keys.
; Registering and unregistering are all or nothing: a failure undoes what the
; step had done, so no half-registered filter is left behind.

Unicode true

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include MUI2.nsh

!ifndef VERSION | PUBLISHER | COPYRIGHT | RELEASE_DIR | OUTFILE
    !error "define VERSION, PUBLISHER, COPYRIGHT, RELEASE_DIR and OUTFILE"
!endif

!define PRODUCT "luX5NetSource"
!define MODULE_FILE "luX5NetSource.ax"
!define RECORDER_FILE "lux5rec.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Exit codes: 2 is NSIS's own "aborted by the script"; 3 is the uninstaller's
; "removed nothing: the installation was replaced after this removal was
; started"; 740 is the system's ERROR_ELEVATION_REQUIRED.
!define EXIT_FAILED 2
!define EXIT_REPLACED 3
!define EXIT_NOT_ADMIN 740
; Held by every installer and uninstaller run for as long as it runs.
!define SETUP_MUTEX "Global\${PRODUCT}.setup"
!define SETUP_WAIT_MS 120000

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
; Empty, so that .onInit can tell a /D= folder from none.
InstallDir ""
ShowInstDetails show
ShowUninstDetails show
AllowSkipFiles off

; The licence before anything is chosen; silent runs skip the pages.
!insertmacro MUI_PAGE_LICENSE "${RELEASE_DIR}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COPYRIGHT}"

; Arguments and result of Regsvr32 and of the steps built on it.
Var RegKind       ; 32 or 64: which kind's regsvr32
Var RegSwitches   ; "/s" or "/u /s"
Var RegFile
Var RegExit       ; regsvr32's exit code, or "not started"
Var StepDir       ; the install folder a step works on
Var StepError     ; empty when the step succeeded, else what failed
Var Replaced      ; "yes" when $INSTDIR holds an installation newer than this removal

; Stops with a message (none when silent) and a non-zero exit code.
!macro FailWith MESSAGE
    MessageBox MB_OK|MB_ICONSTOP "${MESSAGE}" /SD IDOK
    SetErrorLevel ${EXIT_FAILED}
    Abort "${MESSAGE}"
!macroend

; Installer and uninstaller each need their own copy of a function; UN is
; empty or "un.".
!macro DefineFunctions UN

; Every user of an installer run is an administrator under the requested
; level unless the system has no UAC or elevation was refused: then stop
; before anything changes.
Function ${UN}RequireAdmin
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} must be installed and removed by an administrator." /SD IDOK
        SetErrorLevel ${EXIT_NOT_ADMIN}
        Quit
    ${EndIf}
FunctionEnd

; An uninstaller started by hand returns at once and goes on in a copy of
; itself; an installer started right after it would otherwise race it and
; lose what it registers to the old removal. So every run waits here until
; no other run of ours is left, and holds the mutex until it ends (the system
; lets go of it with the process). An installer that gets it before that copy
; does is covered by un.CheckReplaced.
Function ${UN}WaitForOtherRuns
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0'
    ${If} $0 == 0
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT}: the setup lock could not be made." /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
    ; WAIT_OBJECT_0, or WAIT_ABANDONED (128) when a run died holding it.
    System::Call 'kernel32::WaitForSingleObject(p r0, i ${SETUP_WAIT_MS}) i .r1'
    ${If} $1 != 0
    ${AndIf} $1 != 128
        MessageBox MB_OK|MB_ICONSTOP "Another installation or removal of ${PRODUCT} is still running." /SD IDOK
        SetErrorLevel ${EXIT_FAILED}
        Quit
    ${EndIf}
FunctionEnd

Function ${UN}UseNativeRegistryView
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
FunctionEnd

; Runs the regsvr32 of kind RegKind with RegSwitches on RegFile and waits.
; The installer is a 32-bit program: its $SYSDIR is the 32-bit system folder
; on 64-bit Windows, and the 64-bit one is reached with the file-system
; redirection turned off for the start of that one process.
Function ${UN}Regsvr32
    ${If} $RegKind == 64
        ${DisableX64FSRedirection}
    ${EndIf}
    ClearErrors
    ExecWait '"$SYSDIR\regsvr32.exe" $RegSwitches "$RegFile"' $RegExit
    ${If} ${Errors}
        StrCpy $RegExit "not started"
    ${EndIf}
    ${If} $RegKind == 64
        ${EnableX64FSRedirection}
    ${EndIf}
    DetailPrint "regsvr32 ($RegKind-bit) $RegSwitches $RegFile: $RegExit"
FunctionEnd

; Unregisters the kind RegKind's module in StepDir, if it is there.
; RegExit is 0 when it was not there.
Function ${UN}UnregisterKind
    ${If} $RegKind == 64
        StrCpy $RegFile "$StepDir\x64\${MODULE_FILE}"
    ${Else}
        StrCpy $RegFile "$StepDir\x86\${MODULE_FILE}"
    ${EndIf}
    StrCpy $RegExit 0
    ${If} ${FileExists} $RegFile
        StrCpy $RegSwitches "/u /s"
        Call ${UN}Regsvr32
    ${EndIf}
FunctionEnd

; Unregisters both kinds' modules in StepDir and removes our files, folders
; and the Add/Remove entry, nothing else. If the 32-bit module will not
; unregister, the 64-bit one is registered again and nothing is removed:
; StepError says what failed.
Function ${UN}RemoveInstall
    StrCpy $StepError ""
    ${If} ${RunningX64}
        StrCpy $RegKind 64
        Call ${UN}UnregisterKind
        ${If} $RegExit != 0
            StrCpy $StepError "The 64-bit module could not be unregistered ($RegExit)."
            Return
        ${EndIf}
    ${EndIf}
    StrCpy $RegKind 32
    Call ${UN}UnregisterKind
    ${If} $RegExit != 0
        StrCpy $StepError "The 32-bit module could not be unregistered ($RegExit)."
        ${If} ${RunningX64}
        ${AndIf} ${FileExists} "$StepDir\x64\${MODULE_FILE}"
            StrCpy $RegKind 64
            StrCpy $RegFile "$StepDir\x64\${MODULE_FILE}"
            StrCpy $RegSwitches "/s"
            Call ${UN}Regsvr32
        ${EndIf}
        Return
    ${EndIf}
    Call ${UN}RemoveFiles
FunctionEnd

; Our files and folders in StepDir, and the Add/Remove entry. The folders go
; only when empty: whatever else someone put there stays. A folder that is
; the current directory cannot be removed, hence the move to $TEMP first.
Function ${UN}RemoveFiles
    SetOutPath "$TEMP"
    Delete "$StepDir\x86\${MODULE_FILE}"
    Delete "$StepDir\x64\${MODULE_FILE}"
    Delete "$StepDir\tools\x86\${RECORDER_FILE}"
    Delete "$StepDir\tools\x64\${RECORDER_FILE}"
    Delete "$StepDir\LICENSE.txt"
    Delete "$StepDir\THIRD-PARTY-NOTICES.txt"
    Delete "$StepDir\${UNINSTALLER}"
    RMDir "$StepDir\x86"
    RMDir "$StepDir\x64"
    RMDir "$StepDir\tools\x86"
    RMDir "$StepDir\tools\x64"
    RMDir "$StepDir\tools"
    RMDir "$StepDir"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
FunctionEnd

!macroend

!insertmacro DefineFunctions ""
!insertmacro DefineFunctions "un."

Function .onInit
    Call RequireAdmin
    Call WaitForOtherRuns
    Call UseNativeRegistryView
    ${If} $INSTDIR == ""
        ${If} ${RunningX64}
            StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
        ${Else}
            StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Function un.onInit
    Call un.RequireAdmin
    Call un.WaitForOtherRuns
    Call un.UseNativeRegistryView
FunctionEnd

; An earlier installation (an older version, or this one again) goes first,
; through its own modules' unregistration, wherever it was installed.
Function RemovePreviousInstall
    ClearErrors
    ReadRegStr $StepDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} ${Errors}
    ${OrIf} $StepDir == ""
        Return
    ${EndIf}
    DetailPrint "Removing the installation in $StepDir"
    Call RemoveInstall
    ${If} $StepError != ""
        !insertmacro FailWith "$StepError The installed version was left as it was."
    ${EndIf}
FunctionEnd

; Registers the 32-bit module, then on 64-bit Windows the 64-bit one. A
; failure unregisters both again (a failed DllRegisterServer may have written
; part of its entries) and sets StepError.
Function RegisterModules
    StrCpy $StepError ""
    StrCpy $RegKind 32
    StrCpy $RegFile "$INSTDIR\x86\${MODULE_FILE}"
    StrCpy $RegSwitches "/s"
    Call Regsvr32
    ${If} $RegExit != 0
        StrCpy $StepError "The 32-bit module could not be registered ($RegExit)."
    ${ElseIf} ${RunningX64}
        StrCpy $RegKind 64
        StrCpy $RegFile "$INSTDIR\x64\${MODULE_FILE}"
        Call Regsvr32
        ${If} $RegExit != 0
            StrCpy $StepError "The 64-bit module could not be registered ($RegExit)."
        ${EndIf}
    ${EndIf}
    ${If} $StepError != ""
        StrCpy $StepDir $INSTDIR
        StrCpy $RegKind 64
        Call UnregisterKind
        StrCpy $RegKind 32
        Call UnregisterKind
    ${EndIf}
FunctionEnd

Function WriteUninstallEntry
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
FunctionEnd

Section "Install"
    Call RemovePreviousInstall

    ClearErrors
    SetOutPath "$INSTDIR"
    File "${RELEASE_DIR}/LICENSE.txt"
    File "${RELEASE_DIR}/THIRD-PARTY-NOTICES.txt"
    SetOutPath "$INSTDIR\x86"
    File "${RELEASE_DIR}/x86/${MODULE_FILE}"
    SetOutPath "$INSTDIR\tools\x86"
    File "${RELEASE_DIR}/tools/x86/${RECORDER_FILE}"
    ${If} ${RunningX64}
        SetOutPath "$INSTDIR\x64"
        File "${RELEASE_DIR}/x64/${MODULE_FILE}"
        SetOutPath "$INSTDIR\tools\x64"
        File "${RELEASE_DIR}/tools/x64/${RECORDER_FILE}"
    ${EndIf}
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${If} ${Errors}
        StrCpy $StepDir $INSTDIR
        Call RemoveFiles
        !insertmacro FailWith "The files could not be written to $INSTDIR."
    ${EndIf}

    Call RegisterModules
    ${If} $StepError != ""
        StrCpy $StepDir $INSTDIR
        Call RemoveFiles
        !insertmacro FailWith "$StepError Nothing was installed."
    ${EndIf}

    Call WriteUninstallEntry
SectionEnd

; The copy a hand-started uninstaller runs in takes the setup mutex only
; after the uninstaller has returned: an installer started in between may get
; it first. Every install writes the uninstaller anew, and the copy keeps the
; time of the file it was made from (a copy made by hand is newer still), so
; an uninstaller in $INSTDIR written after this run's own file belongs to an
; installation made after this removal was started; that one stays. Without
; an uninstaller there is nothing to judge by: what is there goes, as before.
; Runs with the mutex held, so that no install can come after the look.
Function un.CheckReplaced
    StrCpy $Replaced ""
    ClearErrors
    GetFileTime "$INSTDIR\${UNINSTALLER}" $0 $1
    GetFileTime "$EXEPATH" $2 $3
    ${If} ${Errors}
        Return
    ${EndIf}
    ; The high and the low halves of the two times, each unsigned.
    ${If} $0 U> $2
        StrCpy $Replaced "yes"
    ${ElseIf} $0 = $2
    ${AndIf} $1 U> $3
        StrCpy $Replaced "yes"
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.CheckReplaced
    ${If} $Replaced == "yes"
        DetailPrint "$INSTDIR was installed again after this removal was started: nothing was removed."
        SetErrorLevel ${EXIT_REPLACED}
        Return
    ${EndIf}
    StrCpy $StepDir $INSTDIR
    Call un.RemoveInstall
    ${If} $StepError != ""
        !insertmacro FailWith "$StepError Nothing was removed."
    ${EndIf}
SectionEnd
