; Setup programs of Nimbrel Obliva: install, register and remove the Explorer extension.
;   makensis -DTARGET=x64|x86 -DVERSION=N.N.N.N -DI686_DIR=<i686 bin> -DX86_64_DIR=<x86_64 bin> -DOUT_FILE=<setup.exe>
;            [-DPACKAGE_FILE=<NimbrelObliva.msix>] NimbrelObliva.nsi
; TARGET=x64 makes the 64-bit setup program for 64-bit Windows: the x86_64 Erase.dll goes into
; the 64-bit system directory and the i686 one into the 32-bit system directory (SysWOW64), each
; registered with the regsvr32 of its own bitness. TARGET=x86 makes the 32-bit setup program for
; 32-bit Windows: the i686 build goes into the system directory. Each refuses the other kind of
; Windows and names the file to run instead. With PACKAGE_FILE, each also registers the sparse
; package that puts Erase into Windows 11's first-level context menu (SparsePackage.nsh).

!ifndef TARGET
  !error "TARGET is not defined: -DTARGET=x64 (64-bit Windows) or -DTARGET=x86 (32-bit Windows)"
!endif
!if "${TARGET}" == "x64"
  Target amd64-unicode
!else if "${TARGET}" == "x86"
  Target x86-unicode
!else
  !error "TARGET must be x64 or x86, not ${TARGET}"
!endif
!pragma warning disable 9000 ; the setup file name is meant to say "setup"
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include LogicLib.nsh
!include x64.nsh
!addincludedir "${__FILEDIR__}"

!define PRODUCT "Nimbrel Obliva"
!define PUBLISHER "Nimbrel"
!ifndef VERSION
  !error "VERSION is not defined: -DVERSION=N.N.N.N, the project's (tools/product-version.sh)"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\NimbrelObliva"
!define SETUP_X86_FILE "NimbrelObliva-${VERSION}-setup.exe"
!define SETUP_X64_FILE "NimbrelObliva-${VERSION}-setup-x64.exe"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
; $PROGRAMFILES64 is the native Program Files folder on either kind of Windows.
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
!if "${TARGET}" == "x64"
VIAddVersionKey "FileDescription" "${PRODUCT} setup for 64-bit Windows"
!else
VIAddVersionKey "FileDescription" "${PRODUCT} setup for 32-bit Windows"
!endif
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var RegisterResult

!include SparsePackage.nsh

; Registers DIR\Erase.dll with DIR's regsvr32, the one of the same bitness as that copy.
!macro RegisterCopy DIR
  ClearErrors
  ExecWait '"${DIR}\regsvr32.exe" /s "${DIR}\Erase.dll"' $RegisterResult
  ${If} ${Errors}
    StrCpy $RegisterResult "not started"
  ${EndIf}
!macroend

!macro UnregisterCopy DIR
  ${If} ${FileExists} "${DIR}\Erase.dll"
    ExecWait '"${DIR}\regsvr32.exe" /u /s "${DIR}\Erase.dll"'
  ${EndIf}
!macroend

; Undoes a partial installation and stops the setup with a message.
!macro FailInstall WHAT
  !insertmacro UnregisterCopy "$SYSDIR"
  Delete "$SYSDIR\Erase.dll"
!if "${TARGET}" == "x64"
  !insertmacro UnregisterCopy "$WINDIR\SysWOW64"
  Delete "$WINDIR\SysWOW64\Erase.dll"
!endif
  MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} could not be installed: ${WHAT} could not be registered (regsvr32 result $RegisterResult). Nothing has been changed." /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

Function .onInit
!if "${TARGET}" == "x86"
  ; IsWow64Process2 (behind RunningX64) also answers for a 32-bit program on ARM64 Windows,
  ; where IsWow64Process says FALSE.
  ${If} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "This setup program is for 32-bit Windows. This Windows is 64-bit: run ${SETUP_X64_FILE} instead." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!endif
  ; A 64-bit setup program never starts on 32-bit Windows: the loader refuses an image of
  ; another machine type (ERROR_EXE_MACHINE_TYPE_MISMATCH), so it has no check of its own.
  Call PackageInit
FunctionEnd

Function un.onInit
  Call un.PackageInit
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetOverwrite on

  ; A 64-bit program sees the system directories as they are (no file-system redirection):
  ; $SYSDIR is the 64-bit System32, $WINDIR\SysWOW64 the 32-bit one.
!if "${TARGET}" == "x64"
  SetOutPath "$SYSDIR"
  File "/oname=Erase.dll" "${X86_64_DIR}/Erase.dll"
  !insertmacro RegisterCopy "$SYSDIR"
  ${If} $RegisterResult != 0
    !insertmacro FailInstall "the 64-bit Erase.dll"
  ${EndIf}

  ; WOW64 is an optional feature of some 64-bit Windows (Server Core may leave it out:
  ; learn.microsoft.com/windows/win32/win7appqual/64-bit-only). Without it no 32-bit program
  ; runs, none could load the 32-bit copy and its regsvr32 is absent, so it is not installed.
  ${If} ${FileExists} "$WINDIR\SysWOW64\regsvr32.exe"
    SetOutPath "$WINDIR\SysWOW64"
    File "/oname=Erase.dll" "${I686_DIR}/Erase.dll"
    !insertmacro RegisterCopy "$WINDIR\SysWOW64"
    ${If} $RegisterResult != 0
      !insertmacro FailInstall "the 32-bit Erase.dll"
    ${EndIf}
  ${Else}
    DetailPrint "This Windows runs no 32-bit programs ($WINDIR\SysWOW64\regsvr32.exe is missing): the 32-bit Erase.dll is not installed."
  ${EndIf}
!else
  SetOutPath "$SYSDIR"
  File "/oname=Erase.dll" "${I686_DIR}/Erase.dll"
  !insertmacro RegisterCopy "$SYSDIR"
  ${If} $RegisterResult != 0
    !insertmacro FailInstall "the 32-bit Erase.dll"
  ${EndIf}
!endif

  SetOutPath "$INSTDIR"
  Delete "$INSTDIR\setup.log"
  Call PackageRemove
!if "${TARGET}" == "x64"
  File "${X86_64_DIR}/iconhost.exe"
!else
  File "${I686_DIR}/iconhost.exe"
!endif
!ifdef PACKAGE_FILE
  ; The copy the package's manifest names, of the native bitness (Explorer's).
!if "${TARGET}" == "x64"
  File "${X86_64_DIR}/Erase.dll"
!else
  File "${I686_DIR}/Erase.dll"
!endif
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The settings dialog through the system's rundll32 (of the native bitness once Explorer starts it).
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} settings.lnk" "$WINDIR\System32\rundll32.exe" \
    "Erase.dll,DllConfigureNimObliva" "$INSTDIR\iconhost.exe" 0

  ; Each setup program writes the registry view of the native bitness (the 64-bit one on 64-bit
  ; Windows, where earlier setups of 32 bits wrote it too), so an install over one of those is an
  ; upgrade of the same entry.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\iconhost.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

!ifdef PACKAGE_FILE
  Call PackageRegister
!endif
SectionEnd

; Removes DIR\Erase.dll, or schedules its removal at the next start when a running program
; still holds it: through the DLL's own export for the copy of the native bitness (the copy
; that export names), through the setup's own restart-time delete otherwise.
!macro RemoveCopy DIR NATIVE
  ClearErrors
  Delete "${DIR}\Erase.dll"
  ${If} ${Errors}
    ${If} ${NATIVE} == 1
      ExecWait '"${DIR}\rundll32.exe" "${DIR}\Erase.dll",DllDelayedSelfErase'
      SetRebootFlag true
    ${Else}
      Delete /REBOOTOK "${DIR}\Erase.dll"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext all
  Call un.PackageRemove

  !insertmacro UnregisterCopy "$SYSDIR"
  !insertmacro RemoveCopy "$SYSDIR" 1
!if "${TARGET}" == "x64"
  !insertmacro UnregisterCopy "$WINDIR\SysWOW64"
  !insertmacro RemoveCopy "$WINDIR\SysWOW64" 0
!endif

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} settings.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  Delete "$APPDATA\Nimbrel\Obliva\config.cfg"
  RMDir "$APPDATA\Nimbrel\Obliva"
  RMDir "$APPDATA\Nimbrel"
  Delete "$INSTDIR\iconhost.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\setup.log"
  ; The package's copy; Explorer may still hold it (the package is gone, but not yet unloaded).
  ClearErrors
  Delete "$INSTDIR\Erase.dll"
  ${If} ${Errors}
    Delete /REBOOTOK "$INSTDIR\Erase.dll"
    SetRebootFlag true
  ${EndIf}
  RMDir "$INSTDIR"
  ; A held copy goes at the next start, and the folder right after it (not a folder that
  ; holds files of the user's own: that one stays).
  ${If} ${FileExists} "$INSTDIR\Erase.dll"
    RMDir /REBOOTOK "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ${If} ${RebootFlag}
    MessageBox MB_ICONINFORMATION|MB_OK "Erase.dll is still in use. Restart Windows to complete the removal of ${PRODUCT}." /SD IDOK
  ${EndIf}
SectionEnd
