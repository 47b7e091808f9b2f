@echo off
rem Takes away the two commands that install.cmd added to the menu of folders
rem in Explorer for this user: those four registry keys and nothing else.
rem
rem   uninstall.cmd          says what it did, then waits for a key
rem   uninstall.cmd /quiet   says what it did, and does not wait
setlocal EnableExtensions DisableDelayedExpansion
set "wait=yes"
if /i "%~1"=="/quiet" set "wait="
set "status=0"
set "removed=0"
set "classes=HKCU\Software\Classes\Directory"

rem Each command is checked by errorlevel: Wine's cmd runs what follows ||
rem even after a command that succeeded.
for %%k in ("shell\flatten" "shell\flatten-undo" "Background\shell\flatten" "Background\shell\flatten-undo") do (
    reg query "%classes%\%%~k" >nul 2>&1
    if not errorlevel 1 (
        reg delete "%classes%\%%~k" /f >nul
        if errorlevel 1 (set "status=1") else set /a removed+=1 >nul
    )
)

if not "%status%"=="0" (
    echo Some of the commands could not be taken away from the registry.
) else if "%removed%"=="0" (
    echo The menu of folders held no command of flatten: nothing to take away.
) else (
    echo "Flatten this folder..." and "Undo the last flatten here" are taken
    echo away from the menu of folders in Explorer.
)

if defined wait pause
exit /b %status%
