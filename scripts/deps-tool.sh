# Sourced by the scripts that build the velk tool: the Debian packages it
# needs.  CLI11 (command line), nlohmann-json (chain files), PLplot with its
# cairo driver (SVG and PNG plots) found through pkg-config, and expat, with
# which the tool's tests read the SVG it writes.
velk_tool_packages="libcli11-dev nlohmann-json3-dev libplplot-dev plplot-driver-cairo pkg-config libexpat1-dev"
