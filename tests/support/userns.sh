# Unprivileged user namespaces, which the simulated access point, the tests
# in private network namespaces and the main job need.
#   . tests/support/userns.sh
#   apfw_userns_check WHO || exit 77
# apfw_userns_check returns 0 when `unshare -r true` works; otherwise it
# writes what is missing and how to get it to standard error, each line
# led by WHO, and returns 1. Valid sh and bash.

apfw_userns_check() {
	apfw_userns_who=${1:-apfw}
	if apfw_userns_err=$(unshare --user --map-root-user true 2>&1); then
		return 0
	fi
	sed "s/^/$apfw_userns_who: /" >&2 <<EOT
unprivileged user namespaces are not available here
  (\`unshare -r true' said: ${apfw_userns_err:-nothing})
The simulated access point and the tests that use private network
namespaces need them. To get them:
  - not inside a chroot: the kernel never grants them to a chrooted
    process; use a normal login, a VM or a container instead;
  - in a container: allow them (for Docker, e.g. --privileged, or
    --security-opt seccomp=unconfined --security-opt apparmor=unconfined);
  - on the machine itself: \`sysctl user.max_user_namespaces' must be above
    0, and \`sysctl kernel.unprivileged_userns_clone' 1 where it exists.
EOT
	return 1
}
