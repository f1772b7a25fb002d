; The Windows installer of the kvr7 tools, built by makensis (the build's kvr7_installer target,
; packaging/windows/installer.cmake) from an install of the build into a staging folder:
;
;   makensis -DVERSION=1.02 -DFILES=files.nsh -DUNFILES=unfiles.nsh -DPORTTEXT=SERIAL-PORT.txt
;            -DOUTFILE=kvr7-1.02-setup.exe kvr7.nsi
;
; FILES and UNFILES are made by installer_files.cmake from the staging folder: every file of the
; install put in and taken out by name, so that the uninstaller removes what was installed and
; nothing else, even from a folder chosen by hand that holds other files.
;
; Installs under Program Files for every user of the PC (bin\, share\kvr7\ and the documents, as
; the zip holds them), with Start menu entries for kvr7, for a command prompt with the programs on
; its PATH, for the text on finding the COM port, and for the uninstaller; the uninstaller is
; registered with Windows' list of programs.  /S installs and uninstalls silently, /D=FOLDER
; (last on the command line) installs elsewhere.

!ifndef VERSION | FILES | UNFILES | PORTTEXT | OUTFILE
  !error "makensis -DVERSION=... -DFILES=... -DUNFILES=... -DPORTTEXT=... -DOUTFILE=... kvr7.nsi"
!endif

Unicode true
; The programs are 64-bit, and so is the installer: it needs no 32-bit subsystem (wine has none
; without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "kvr7"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kvr7"
!define MENU "$SMPROGRAMS\kvr7"

Name "kvr7 ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\kvr7"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "kvr7 ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "kvr7"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Installer of the Kavrin-7 programmer tools"
VIAddVersionKey /LANG=1033 "LegalCopyright" "The kvr7 tools developers (MIT License)"

!include "MUI2.nsh"

!define MUI_ABORTWARNING

; The COM port text as a page of its own before anything is installed: it says what to look up
; in Device Manager, and how to tell the programs.
!define MUI_PAGE_HEADER_TEXT "The programmer's COM port"
!define MUI_PAGE_HEADER_SUBTEXT "How to find it in Device Manager, and how to tell the programs."
!define MUI_LICENSEPAGE_TEXT_TOP "The same text is installed, and the Start menu shows it again."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Press Next to choose where kvr7 goes."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${PORTTEXT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\SERIAL-PORT.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show how to find the COM port"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "kvr7" SecMain
  SectionIn RO
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Both programs start in the user's own folder, where the files they save belong: under Program
  ; Files no user may write.
  CreateDirectory "${MENU}"
  CreateShortCut "${MENU}\kvr7.lnk" "$SYSDIR\cmd.exe" \
      '/c "cd /d "%USERPROFILE%" && "$INSTDIR\bin\kvr7.exe""' "$INSTDIR\bin\kvr7.exe" 0 \
      SW_SHOWNORMAL "" "The full-screen controller of the Kavrin-7 programmer"
  CreateShortCut "${MENU}\kvr7 command prompt.lnk" "$SYSDIR\cmd.exe" \
      '/k "title kvr7 && set "PATH=$INSTDIR\bin;%PATH%" && cd /d "%USERPROFILE%" && kvr7c --version"' \
      "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "A command prompt with kvr7c, kvr7 and kvr7sim on its PATH"
  CreateShortCut "${MENU}\Which COM port.lnk" "$INSTDIR\SERIAL-PORT.txt"
  CreateShortCut "${MENU}\Uninstall kvr7.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "kvr7 ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The kvr7 tools developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\kvr7.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${MENU}\kvr7.lnk"
  Delete "${MENU}\kvr7 command prompt.lnk"
  Delete "${MENU}\Which COM port.lnk"
  Delete "${MENU}\Uninstall kvr7.lnk"
  RMDir "${MENU}"

  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Emptied folders go; one that holds files of the user's stays.
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
