@echo off
rem Adds two commands to the menu that Explorer shows for a folder, for this
rem user only (no administrator needed): "Flatten this folder..." and "Undo
rem the last flatten here", on a folder and inside an open folder. They run
rem the flatten.exe beside this file: after moving the folder, run this again.
rem uninstall.cmd takes them away.
rem
rem   install.cmd          says what it did, then waits for a key (a double
rem                        click opens a window that would close at once)
rem   install.cmd /quiet   says what it did, and does not wait
rem
rem The program's path is used only inside quotes, or as a FOR variable,
rem which cmd reads after it has read the command: a folder named with an
rem ampersand, a caret, brackets or an exclamation mark stays a name. Each
rem command is checked by errorlevel: Wine's cmd runs what follows a double
rem bar even after a command that succeeded.
setlocal EnableExtensions DisableDelayedExpansion
set "exe=%~dp0flatten.exe"
set "wait=yes"
if /i "%~1"=="/quiet" set "wait="
set "status=0"
set "classes=HKCU\Software\Classes\Directory"

if not exist "%exe%" (
    echo flatten.exe is not beside install.cmd, in the folder
    for %%e in ("%~dp0.") do echo   %%~fe
    echo Unpack the whole zip, then run install.cmd where flatten.exe is.
    set "status=1"
    goto end
)

rem Explorer names the folder right-clicked as percent-1, and the open folder
rem whose empty space is right-clicked as percent-V.
rem Percent-V of a drive's top is T:\ with its backslash, so the command
rem line holds "T:\" there: flatten.exe reads its command line itself, where
rem a quote is never part of an argument, so that is the drive's top (the C
rem runtime would have read T:").
for %%e in ("%exe%") do (
    reg add "%classes%\shell\flatten" /ve /d "Flatten this folder..." /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\shell\flatten\command" /ve /d "\"%%~e\" --ask --prune --keep-both -- \"%%1\"" /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\shell\flatten-undo" /ve /d "Undo the last flatten here" /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\shell\flatten-undo\command" /ve /d "\"%%~e\" --ask --undo-last -- \"%%1\"" /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\Background\shell\flatten" /ve /d "Flatten this folder..." /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\Background\shell\flatten\command" /ve /d "\"%%~e\" --ask --prune --keep-both -- \"%%V\"" /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\Background\shell\flatten-undo" /ve /d "Undo the last flatten here" /f >nul
    if errorlevel 1 set "status=1"
    reg add "%classes%\Background\shell\flatten-undo\command" /ve /d "\"%%~e\" --ask --undo-last -- \"%%V\"" /f >nul
    if errorlevel 1 set "status=1"
)
if not "%status%"=="0" (
    echo The commands could not all be added to the registry. Run uninstall.cmd
    echo to take away those that were.
    goto end
)

echo Added to the menu of every folder in Explorer, for this user only:
echo.
echo   "Flatten this folder..."      shows what it would move, asks, then moves
echo                                 every file in its folders up into it
echo   "Undo the last flatten here"  shows what it would put back, asks, then
echo                                 puts every file back where it was
echo.
echo Right-click a folder, or the empty space inside an open folder. On
echo Windows 11 they are under "Show more options". Both run
for %%e in ("%exe%") do echo   %%~e
echo If you move that folder, run install.cmd again. uninstall.cmd takes the
echo commands away.

:end
if defined wait pause
exit /b %status%
