; The Windows x64 installer of KelmsfoldDelays, for NSIS 3 (makensis). scripts/package-windows.sh
; runs it as
;
;   makensis -V2 -DVERSION=0.1.3 -DBUNDLE=.../KelmsfoldDelays.vst3 -DCLAP=.../KelmsfoldDelays.clap
;            -DPRESETS=.../presets -DTOOL=.../kelmsfold-render.exe -DAPP=.../KelmsfoldDelays.exe
;            -DGUIDE=.../guide -DLICENSE=.../COPYING.txt -DNOTICES=.../THIRD-PARTY-NOTICES.txt
;            -DOUTFILE=.../KelmsfoldDelays-0.1.3-windows-x64-setup.exe
;            [-DCOPYRIGHT_YEARS=2026] /path/to/packaging/windows/installer.nsi
;
; with absolute paths: makensis works in the folder of the script it reads.
;
; What it installs, for every user of the computer:
;
;   C:\Program Files\Common Files\VST3\KelmsfoldDelays.vst3\...          the plug-in bundle, whole
;   C:\Program Files\Common Files\CLAP\KelmsfoldDelays.clap             the CLAP plug-in, one file
;   C:\ProgramData\VST3 Presets\Quillmere Audio\KelmsfoldDelays\*.vstpreset   the factory presets
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\KelmsfoldDelays.exe      the application
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\kelmsfold-render.exe     the command-line host
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\COPYING.txt              the licence (GPL-3.0)
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\THIRD-PARTY-NOTICES.txt  the notices of the
;                                                                             libraries built in
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\guide\...                the user guide
;   C:\Program Files\Quillmere Audio\KelmsfoldDelays\uninstall.exe
;   C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KelmsfoldDelays.lnk  the application's
;                                                                             shortcut, for all users
;   HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelmsfoldDelays  the entry in Windows'
;                                                                             list of apps
;
; The plug-in and preset folders are the ones the VST3 SDK and CLAP name, where every host looks;
; only the folder of the application and the tool can be chosen. /S installs (and uninstall.exe /S
; removes) without a window. The licence page shows the GNU GPL version 3 (the program is
; licensed GPL-3.0-or-later); nothing has to be accepted to install, and /S skips the page.

; A 64-bit installer: the plug-in is 64-bit only, and a 32-bit installer would see the 32-bit
; Program Files and registry unless redirected at every step.
Target amd64-unicode
Unicode true

!ifndef VERSION | BUNDLE | CLAP | PRESETS | TOOL | APP | GUIDE | LICENSE | NOTICES | OUTFILE
  !error "Give -DVERSION=x.y.z -DBUNDLE=<bundle folder> -DCLAP=<KelmsfoldDelays.clap> -DPRESETS=<folder of .vstpreset files> -DTOOL=<kelmsfold-render.exe> -DAPP=<KelmsfoldDelays.exe> -DGUIDE=<guide folder> -DLICENSE=<COPYING.txt> -DNOTICES=<THIRD-PARTY-NOTICES.txt> -DOUTFILE=<setup.exe>"
!endif

!define PRODUCT "KelmsfoldDelays"
!define COMPANY "Quillmere Audio"
!define TOOL_NAME "kelmsfold-render.exe"
!define APP_NAME "${PRODUCT}.exe"
!define UNINSTALLER "uninstall.exe"
!define LICENSE_NAME "COPYING.txt"
!define NOTICES_NAME "THIRD-PARTY-NOTICES.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The VST3 SDK's folders for all users: $COMMONFILES64 is C:\Program Files\Common Files, and
; with SetShellVarContext all, $APPDATA is C:\ProgramData.
!define VST3_DIR "$COMMONFILES64\VST3"
!define BUNDLE_DIR "${VST3_DIR}\${PRODUCT}.vst3"
!define PRESET_ROOT "$APPDATA\VST3 Presets"
!define PRESET_DIR "${PRESET_ROOT}\${COMPANY}\${PRODUCT}"
; CLAP's folder for all users (clap/entry.h): Common Files\CLAP.
!define CLAP_DIR "$COMMONFILES64\CLAP"
!define CLAP_FILE "${CLAP_DIR}\${PRODUCT}.clap"
; With SetShellVarContext all, $SMPROGRAMS is the Start menu's folder for all users. One program
; gets one shortcut, straight in Programs, as Windows' guidelines ask, not a folder of its own.
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

!include LogicLib.nsh
!include x64.nsh
!include MUI2.nsh

; The factory presets by name (FactoryPresets, below), from the folder given.
!tempfile PRESET_LIST
!system '/bin/sh "${__FILEDIR__}/list-presets.sh" "${PRESETS}" "${PRESET_LIST}"' = 0
!include "${PRESET_LIST}"
!delfile "${PRESET_LIST}"

; The user guide's files and folders by name (GuideFiles, GuideFolders), from the folder given.
!tempfile GUIDE_LIST
!system '/bin/sh "${__FILEDIR__}/list-guide.sh" "${GUIDE}" "${GUIDE_LIST}"' = 0
!include "${GUIDE_LIST}"
!delfile "${GUIDE_LIST}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${COMPANY}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
; Installed before in another folder: offer that one, so an update lands where the last one did.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Program Files, Common Files, ProgramData and HKLM need an administrator.
RequestExecutionLevel admin
ManifestDPIAware true
; bzip2: about as small as the zip, made in about a second. LZMA would make it half that size but
; take ten seconds of packaging on the build machine, for a download of a few megabytes.
SetCompressor /FINAL bzip2
; A file that cannot be written (a DAW still has the plug-in loaded) stops the install with
; Retry / Cancel rather than leaving an old module beside new presets.
AllowSkipFiles off
ShowInstDetails show
ShowUninstDetails show

; What Windows' file properties show for the setup program.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
!ifdef COPYRIGHT_YEARS
  VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${COPYRIGHT_YEARS} ${COMPANY}; licensed GPL-3.0-or-later"
!endif

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, a stereo delay effect by ${COMPANY}, for every user of this computer:$\r$\n$\r$\n\
the VST3 plug-in into Common Files\VST3, where VST3 hosts look for it,$\r$\n$\r$\n\
the CLAP plug-in into Common Files\CLAP, where CLAP hosts look for it,$\r$\n$\r$\n\
its factory presets into ProgramData\VST3 Presets\${COMPANY}\${PRODUCT},$\r$\n$\r$\n\
and the ${PRODUCT} application, with a Start-menu shortcut, and kelmsfold-render, a command-line host, into the folder you choose next.$\r$\n$\r$\n\
Close your DAW before you go on; afterwards, let it scan for new plug-ins."
!insertmacro MUI_PAGE_WELCOME
; The GPL asks for no acceptance to use the program: the page informs, and goes on with Next.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software, licensed under the GNU General Public License, version 3 or (at your option) any later version."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept this licence to use ${PRODUCT}; it gives you the right to copy, change and share it. Its source is published beside this installer. The text is installed as ${LICENSE_NAME} beside kelmsfold-render."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_DIRECTORYPAGE_TEXT_TOP "The folder for the ${PRODUCT} application, kelmsfold-render and the uninstaller. The plug-ins and the presets go into the VST3 and CLAP folders every host reads, whatever you choose here."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ; 32-bit Windows refuses to start an x64 program at all ("This app can't run on your PC"), so
    ; this message cannot show while the target is amd64; it keeps the refusal in words should
    ; the installer ever be built for x86.
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is a 64-bit plug-in and needs 64-bit Windows (x64).$\r$\n$\r$\nThis computer runs 32-bit Windows; nothing was installed." /SD IDOK
        Abort
    ${EndIf}
    ; With UAC switched off, a standard account is not asked for an administrator: say so
    ; instead of failing on the first file in Program Files.
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "admin"
        MessageBox MB_OK|MB_ICONSTOP "Installing ${PRODUCT} for every user needs an administrator account." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; Presets for all users: the SDK's %PROGRAMDATA%\VST3 Presets rather than the installing
    ; user's Documents\VST3 Presets, because the plug-in itself goes to the all-users folder in
    ; Common Files, and every user whose host finds the plug-in should find its factory presets too.
    SetShellVarContext all
FunctionEnd

; An earlier install (an older version, or this one again) is removed by its own uninstaller
; first, silently, and then everything is written anew. Its uninstaller knows what it wrote, so a
; preset file, or a whole file of the bundle, that this version no longer has does not stay
; behind, as overwriting alone would leave it; and the files a user saved beside the factory
; presets stay, as they do on any uninstall.
Function RemovePrevious
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
        Return
    ${EndIf}
    DetailPrint "Removing ${PRODUCT} $1 from $0 first"
    ; _?= runs the uninstaller where it is instead of from a temporary copy, so that ExecWait
    ; waits for it; it cannot delete itself then, which is done here.
    ClearErrors
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $2
    ${If} ${Errors}
    ${OrIf} $2 != 0
        DetailPrint "The uninstaller of ${PRODUCT} $1 did not finish ($2); its files are overwritten"
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
FunctionEnd

!macro InstallPreset NAME
    File "${PRESETS}/${NAME}"
!macroend

!macro RemovePreset NAME
    Delete "${PRESET_DIR}\${NAME}"
!macroend

!macro RemoveGuideFile NAME
    Delete "$INSTDIR\guide\${NAME}"
!macroend

!macro RemoveGuideFolder NAME
    RMDir "$INSTDIR\guide\${NAME}"
!macroend

Section "${PRODUCT}" SecFiles
    SectionIn RO
    Call RemovePrevious

    SetOutPath "${BUNDLE_DIR}"
    File /r "${BUNDLE}/*"

    SetOutPath "${CLAP_DIR}"
    File "/oname=${PRODUCT}.clap" "${CLAP}"

    SetOutPath "${PRESET_DIR}"
    !insertmacro FactoryPresets InstallPreset

    ; WriteUninstaller needs its folder to exist: SetOutPath makes it.
    SetOutPath "$INSTDIR"
    File "/oname=${APP_NAME}" "${APP}"
    File "/oname=${TOOL_NAME}" "${TOOL}"
    File "/oname=${LICENSE_NAME}" "${LICENSE}"
    ; The libraries' licences ask for their notices to travel with the binaries.
    File "/oname=${NOTICES_NAME}" "${NOTICES}"
    ; The user guide, one page and its pictures, beside the tool: the folder is the program's own.
    SetOutPath "$INSTDIR\guide"
    File /r "${GUIDE}/*"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ; The shortcut starts the application in its own folder, with its own icon.
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_NAME}" "" "$INSTDIR\${APP_NAME}" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_NAME},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KB, as the list of apps shows it: what this section's files take, as makensis counted them.
    SectionGetSize ${SecFiles} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; Exactly what the section above wrote: the bundle folder, which belongs to this plug-in alone,
; whole; the CLAP plug-in, the presets, the application, its shortcut, the tool, the licence and the guide's files
; by name; then each folder on the way up only if it is empty, so a user's own presets, other
; makers' plug-ins and whatever was already in a chosen install folder (its own "guide" folder,
; say) keep theirs.
Section "Uninstall"
    RMDir /r "${BUNDLE_DIR}"
    RMDir "${VST3_DIR}"
    Delete "${CLAP_FILE}"
    RMDir "${CLAP_DIR}"

    !insertmacro FactoryPresets RemovePreset
    RMDir "${PRESET_DIR}"
    RMDir "${PRESET_ROOT}\${COMPANY}"
    RMDir "${PRESET_ROOT}"

    Delete "${SHORTCUT}"
    Delete "$INSTDIR\${APP_NAME}"
    Delete "$INSTDIR\${TOOL_NAME}"
    Delete "$INSTDIR\${LICENSE_NAME}"
    Delete "$INSTDIR\${NOTICES_NAME}"
    Delete "$INSTDIR\${UNINSTALLER}"
    !insertmacro GuideFiles RemoveGuideFile
    !insertmacro GuideFolders RemoveGuideFolder
    RMDir "$INSTDIR\guide"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${COMPANY}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
