@echo off
rem Gets C:\cdat ready for a first report: makes the folder when there is none, and copies the
rem sample catalogue beside this script into it when there is no catalogue there yet. A
rem catalogue already in C:\cdat is never touched.
setlocal
set "cdat=C:\cdat"
set "sample=%~dp0Proizvodi.dat"

if exist "%cdat%\Proizvodi.dat" (
  echo %cdat%\Proizvodi.dat is already there; it is left as it is.
  goto done
)
if not exist "%cdat%\" mkdir "%cdat%"
if not exist "%cdat%\" (
  echo Could not make the folder %cdat%.
  goto done
)
if not exist "%sample%" (
  echo The sample catalogue Proizvodi.dat is not beside this script; nothing was copied.
  goto done
)
copy "%sample%" "%cdat%\Proizvodi.dat" >nul
if not exist "%cdat%\Proizvodi.dat" (
  echo Could not copy the sample catalogue to %cdat%.
  goto done
)
echo The sample catalogue is now %cdat%\Proizvodi.dat. Start proizvodi.exe for its report,
echo %cdat%\Izvjestaj.txt.

:done
rem a window opened from Explorer stays open until its text has been read
pause
