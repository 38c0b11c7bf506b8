# equivs control file for a board whose platform libraries (libvantrel_common.so.0,
# libcutils.so.0, libsigproc.so.0) are part of its image and not installed by dpkg. The package
# it makes holds no files: it tells dpkg that the libraries are there, so that libvantrel-c7e0's
# dependency on vantrel-platform0 is met without the host stand-ins. On the board (or for it,
# with --arch arm64 on a development host):
#   equivs-build debian/equivs/vantrel-platform-local.ctl
#   dpkg -i vantrel-platform-local_1_arm64.deb
# The libraries themselves must be where the loader finds them (ldconfig's directories).
# scripts/install-check.sh builds this package and resolves the plug-in and the tools with it.
Section: misc
Priority: optional
Standards-Version: 4.6.2
Package: vantrel-platform-local
Version: 1
Maintainer: libvantrel_c7e developers <devel@libvantrel-c7e.example.org>
Architecture: any
Multi-Arch: same
Provides: vantrel-platform0
Conflicts: vantrel-platform0
Description: Vantrel platform libraries installed outside dpkg
 Marks the board's own libvantrel_common, libcutils and libsigproc, installed
 with the board's image rather than by packages, as the virtual package
 vantrel-platform0, which libvantrel-c7e0 depends on.
