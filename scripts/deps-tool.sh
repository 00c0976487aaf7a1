#!/usr/bin/env bash
# The Debian packages of the velk tool: CLI11 (command line), nlohmann-json
# (chain files), PLplot with its cairo driver (SVG and PNG plots) and GSL
# (velk fit's least-squares solver), found
# through pkg-config, netCDF (velk batch's NetCDF-4 output; netcdf-bin's
# ncdump is not needed, the tests read the files with the C API), and expat,
# with which the tool's tests read the SVG it writes.
#   bash scripts/deps-tool.sh        installs those that are missing
#   . scripts/deps-tool.sh           (sourced, by the build scripts) only sets
#                                    velk_tool_packages
velk_tool_packages="libcli11-dev nlohmann-json3-dev libplplot-dev plplot-driver-cairo libgsl-dev libnetcdf-dev pkg-config libexpat1-dev"

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  . "$(dirname "$0")/ensure-packages.sh"
  ensure_packages $velk_tool_packages
fi
