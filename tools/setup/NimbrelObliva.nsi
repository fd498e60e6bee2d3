; Setup program of Nimbrel Obliva: installs, registers and removes the Explorer extension.
;   makensis -DI686_DIR=<i686 bin> -DX86_64_DIR=<x86_64 bin> -DOUT_FILE=<setup.exe> NimbrelObliva.nsi
; On 64-bit Windows the x86_64 Erase.dll goes into the 64-bit system directory and the i686
; one into the 32-bit system directory, each registered with the regsvr32 of its own bitness;
; on 32-bit Windows the i686 build goes into the system directory.

Unicode true
!pragma warning disable 9000 ; the setup file name is meant to say "setup"
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Nimbrel Obliva"
!define PUBLISHER "Nimbrel"
!define VERSION "2.0.0.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NimbrelObliva"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var RegisterResult

; Registers $SYSDIR\Erase.dll with the regsvr32 of the current file-system view.
!macro RegisterCopy
  ClearErrors
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$SYSDIR\Erase.dll"' $RegisterResult
  ${If} ${Errors}
    StrCpy $RegisterResult "not started"
  ${EndIf}
!macroend

!macro UnregisterCopy
  ${If} ${FileExists} "$SYSDIR\Erase.dll"
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$SYSDIR\Erase.dll"'
  ${EndIf}
!macroend

; Undoes a partial installation and stops the setup with a message.
!macro FailInstall WHAT
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro UnregisterCopy
    Delete "$SYSDIR\Erase.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
  !insertmacro UnregisterCopy
  Delete "$SYSDIR\Erase.dll"
  MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} could not be installed: ${WHAT} could not be registered (regsvr32 result $RegisterResult). Nothing has been changed." /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

Function .onInit
  ${If} ${RunningX64}
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    SetRegView 64
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetOverwrite on

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    SetOutPath "$SYSDIR"
    File "/oname=Erase.dll" "${X86_64_DIR}/Erase.dll"
    !insertmacro RegisterCopy
    ${EnableX64FSRedirection}
    ${If} $RegisterResult != 0
      !insertmacro FailInstall "the 64-bit Erase.dll"
    ${EndIf}
  ${EndIf}

  SetOutPath "$SYSDIR"
  File "/oname=Erase.dll" "${I686_DIR}/Erase.dll"
  !insertmacro RegisterCopy
  ${If} $RegisterResult != 0
    !insertmacro FailInstall "the 32-bit Erase.dll"
  ${EndIf}

  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "${X86_64_DIR}/iconhost.exe"
  ${Else}
    File "${I686_DIR}/iconhost.exe"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The settings dialog through the system's rundll32 (of the native bitness once Explorer starts it).
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} settings.lnk" "$WINDIR\System32\rundll32.exe" \
    "Erase.dll,DllConfigureNimObliva" "$INSTDIR\iconhost.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\iconhost.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes $SYSDIR\Erase.dll, or schedules its removal at the next start when a running
; program still holds it: through the DLL's own export for the copy of the native bitness
; (the copy that export names), through the setup's own restart-time delete otherwise.
!macro RemoveCopy NATIVE
  ClearErrors
  Delete "$SYSDIR\Erase.dll"
  ${If} ${Errors}
    ${If} ${NATIVE} == 1
      ExecWait '"$SYSDIR\rundll32.exe" "$SYSDIR\Erase.dll",DllDelayedSelfErase'
      SetRebootFlag true
    ${Else}
      Delete /REBOOTOK "$SYSDIR\Erase.dll"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext all

  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro UnregisterCopy
    !insertmacro RemoveCopy 1
    ${EnableX64FSRedirection}
    !insertmacro UnregisterCopy
    !insertmacro RemoveCopy 0
  ${Else}
    !insertmacro UnregisterCopy
    !insertmacro RemoveCopy 1
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} settings.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$APPDATA\Nimbrel\Obliva\config.cfg"
  RMDir "$APPDATA\Nimbrel\Obliva"
  RMDir "$APPDATA\Nimbrel"
  Delete "$INSTDIR\iconhost.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} ${RebootFlag}
    MessageBox MB_ICONINFORMATION|MB_OK "Erase.dll is still in use. Restart Windows to complete the removal of ${PRODUCT}." /SD IDOK
  ${EndIf}
SectionEnd
