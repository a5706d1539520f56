# Shared part of the access-point management-plane packages: where the
# source comes from and how it is configured. Each package builds only its
# own part of the tree (APFW_COMPONENTS) with the tests off.
#
# APFW_SRC_DIR: the checkout of this repository (default: two levels above
# this file, i.e. the checkout that holds this feed).
APFW_SRC_DIR ?= $(abspath $(dir $(lastword $(MAKEFILE_LIST)))/..)

PKG_VERSION:=0.1.0
PKG_MAINTAINER:=Access-point firmware team
PKG_BUILD_PARALLEL:=1

define Build/Prepare/apfw
	mkdir -p $(PKG_BUILD_DIR)
	$(CP) $(APFW_SRC_DIR)/. $(PKG_BUILD_DIR)/
	rm -rf $(PKG_BUILD_DIR)/build
endef

APFW_CMAKE_OPTIONS = \
	-DAPFW_TESTS=OFF \
	-DAPFW_BENCH=OFF \
	-DAPFW_FUZZ=OFF
