; ---- The sparse package (Windows 10 build 19041 and later) -------------------------------------
; The package gives Erase.dll's IExplorerCommand class an identity, which Windows 11's first-level
; context menu requires; its manifest names "Erase.dll" relative to the external location, the
; install folder, so the setup puts a copy of the native build there. The classic registration
; keeps the system directory's copy: the classic handler, its removal through
; DllDelayedSelfErase and the 32-bit side stay as they were, and both copies come from this one
; setup, so they are always the same version.
;
; Packages with an external location need Windows 10 version 2004, build 19041 ("Grant package
; identity by packaging with external location",
; learn.microsoft.com/windows/apps/desktop/modernize/grant-identity-to-nonpackaged-apps);
; earlier systems skip the step. Add-AppxPackage registers it for the user who runs the setup
; (the elevated account). A registration that fails (an untrusted certificate, a policy) is
; logged, and Erase stays in the classic menu: it never fails the installation.
;
; For tests under Wine, which deploys no package:
;   /PACKAGEDRYRUN=<log file>  writes each command to that file instead of running it;
;   /WINBUILD=<n>              pretends the Windows build (with /PACKAGEDRYRUN only);
;   /PACKAGERESULT=<code>      pretends the command's exit code (with /PACKAGEDRYRUN only).
; Without /PACKAGEDRYRUN the step's lines go to setup.log in the install folder.

!include FileFunc.nsh
!include WordFunc.nsh

!define PACKAGE_NAME "NimbrelObliva"
; The package's identity name, as its manifest template states it (build-setup.sh reads it from
; tools/package/AppxManifest.xml.in): the earlier registration is found by it.
!ifndef PACKAGE_IDENTITY
  !error "PACKAGE_IDENTITY is not defined (build-setup.sh reads it from the manifest template)"
!endif
!define PACKAGE_MIN_BUILD 19041
; Windows PowerShell 5.1, present from Windows 10 on. With -Command its exit code follows the
; last statement's success, $?: 0 when it succeeded, 1 when it failed (by design, as its
; maintainers state in github.com/PowerShell/PowerShell/issues/13501). Add-AppxPackage that
; fails therefore gives 1; a removal that finds no package succeeds.
!define POWERSHELL '"$SYSDIR\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -Command'

Var PackageDryRunLog
Var PackageDryRunResult
Var WindowsBuild

!macro PackageFunctions UN
; Reads the switches and the Windows build (GetWinVer reads the real build, which
; GetVersionEx may hide from programs that do not declare Windows 10 in their manifest).
Function ${UN}PackageInit
  Push $0
  Push $1
  ${GetParameters} $0
  StrCpy $PackageDryRunResult 0
  GetWinVer $WindowsBuild Build
  ClearErrors
  ${GetOptions} $0 "/PACKAGEDRYRUN=" $PackageDryRunLog
  ${If} ${Errors}
    StrCpy $PackageDryRunLog ""
  ${EndIf}
  ${If} $PackageDryRunLog != ""
    ClearErrors
    ${GetOptions} $0 "/WINBUILD=" $1
    ${IfNot} ${Errors}
      StrCpy $WindowsBuild $1
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/PACKAGERESULT=" $1
    ${IfNot} ${Errors}
      StrCpy $PackageDryRunResult $1
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Adds the line on the stack to the details and to the log (UTF-16, as paths may hold any character).
Function ${UN}PackageLog
  Exch $0
  Push $1
  Push $2
  DetailPrint "$0"
  StrCpy $2 "$INSTDIR\setup.log"
  ${If} $PackageDryRunLog != ""
    StrCpy $2 $PackageDryRunLog
  ${EndIf}
  ClearErrors
  FileOpen $1 "$2" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    FileWriteUTF16LE /BOM $1 "$0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Runs the PowerShell command on the stack (or only logs it in a dry run); leaves its exit code,
; or "error" when PowerShell could not be started, on the stack.
Function ${UN}PackageRun
  Exch $0
  Push $1
  Push $2
  ${If} $PackageDryRunLog != ""
    Push `would run: ${POWERSHELL} "$0"`
    Call ${UN}PackageLog
    StrCpy $0 $PackageDryRunResult
  ${Else}
    Push `run: ${POWERSHELL} "$0"`
    Call ${UN}PackageLog
    nsExec::ExecToStack '${POWERSHELL} "$0"'
    Pop $1
    Pop $2
    ${If} $2 != ""
      Push "output: $2"
      Call ${UN}PackageLog
    ${EndIf}
    StrCpy $0 $1
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes the package from the installing user's registrations, before an upgrade and at the
; removal. Nothing to remove is no failure: Get-AppxPackage then passes nothing on.
Function ${UN}PackageRemove
  Push $0
  ${If} $WindowsBuild < ${PACKAGE_MIN_BUILD}
    Push "Windows build $WindowsBuild is earlier than ${PACKAGE_MIN_BUILD}: no package to remove."
    Call ${UN}PackageLog
  ${Else}
    Push "Get-AppxPackage -Name '${PACKAGE_IDENTITY}' | Remove-AppxPackage"
    Call ${UN}PackageRun
    Pop $0
    Push "removing an earlier registration of the package: result $0"
    Call ${UN}PackageLog
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro PackageFunctions ""
!insertmacro PackageFunctions "un."

; A path as a PowerShell string in single quotes: each single quote doubled, and PowerShell
; takes the typographic ones (U+2018 to U+201B) for single quotes too.
!macro PowerShellQuote IN OUT
  ${WordReplace} "${IN}" "'" "''" "+" ${OUT}
  ${WordReplace} "${OUT}" "${U+2018}" "${U+2018}${U+2018}" "+" ${OUT}
  ${WordReplace} "${OUT}" "${U+2019}" "${U+2019}${U+2019}" "+" ${OUT}
  ${WordReplace} "${OUT}" "${U+201A}" "${U+201A}${U+201A}" "+" ${OUT}
  ${WordReplace} "${OUT}" "${U+201B}" "${U+201B}${U+201B}" "+" ${OUT}
  StrCpy ${OUT} "'${OUT}'"
!macroend

!ifdef PACKAGE_FILE
; Registers the package carried by the setup with the install folder as its external location.
; The .msix goes to the setup's own temporary folder and is deleted right after.
Function PackageRegister
  Push $0
  Push $1
  Push $2
  ${If} $WindowsBuild < ${PACKAGE_MIN_BUILD}
    Push "Windows build $WindowsBuild is earlier than ${PACKAGE_MIN_BUILD}, which packages with an external location need: Erase is in the classic context menu only."
    Call PackageLog
  ${Else}
    InitPluginsDir
    SetOutPath "$PLUGINSDIR\temp"
    File "/oname=${PACKAGE_NAME}.msix" "${PACKAGE_FILE}"
    ${GetSize} "$PLUGINSDIR\temp" "/M=${PACKAGE_NAME}.msix /S=0B /G=0" $0 $1 $2
    Push "package: $PLUGINSDIR\temp\${PACKAGE_NAME}.msix ($0 bytes)"
    Call PackageLog
    !insertmacro PowerShellQuote "$PLUGINSDIR\temp\${PACKAGE_NAME}.msix" $1
    !insertmacro PowerShellQuote "$INSTDIR" $2
    Push "Add-AppxPackage -Path $1 -ExternalLocation $2"
    Call PackageRun
    Pop $0
    Delete "$PLUGINSDIR\temp\${PACKAGE_NAME}.msix"
    SetOutPath "$INSTDIR"
    RMDir "$PLUGINSDIR\temp"
    ${If} $0 == 0
      Push "package registered for this user: Erase is in the first-level context menu of Windows 11 (Explorer may need a restart) and stays in the classic one."
    ${Else}
      Push "package registration failed (result $0): the installation goes on, and Erase is in the classic context menu only (Show more options on Windows 11)."
    ${EndIf}
    Call PackageLog
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!endif
