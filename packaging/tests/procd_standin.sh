# Stand-ins for the shell functions that the device's /etc/rc.common gives
# an init script (config_load, config_get, config_get_bool, procd_*,
# logger), enough to run start_service off the device: the uci file is
# read from $UCI_DIR/<config>, the procd instance is written to
# $PROCD_OUT, one line per parameter, and log lines to $LOG_OUT.
#   . procd_standin.sh; . the.init; start_service

config_load() {
	local _cl_file="$UCI_DIR/$1"
	CONFIG_VALUES=""
	[ -f "$_cl_file" ] || return 0
	# Lines: config TYPE 'NAME' / option KEY 'VALUE' (quotes optional).
	CONFIG_VALUES=$(sed -n \
		-e "s/^[[:space:]]*config[[:space:]]\{1,\}\([^[:space:]]*\)[[:space:]]\{1,\}'\{0,1\}\([^' ]*\)'\{0,1\}[[:space:]]*\$/S \2 \1/p" \
		-e "s/^[[:space:]]*option[[:space:]]\{1,\}\([^[:space:]]*\)[[:space:]]\{1,\}'\(.*\)'[[:space:]]*\$/O \1 \2/p" \
		-e "s/^[[:space:]]*option[[:space:]]\{1,\}\([^[:space:]]*\)[[:space:]]\{1,\}\([^'[:space:]]*\)[[:space:]]*\$/O \1 \2/p" \
		"$_cl_file")
}

# config_get VAR SECTION OPTION [DEFAULT]; OPTION TYPE gives the type.
config_get() {
	local _cg_var="$1" _cg_section="$2" _cg_option="$3" _cg_default="$4"
	local _cg_cur="" _cg_found="" _cg_kind _cg_k _cg_v
	while read -r _cg_kind _cg_k _cg_v; do
		case "$_cg_kind" in
		S)
			_cg_cur=$_cg_k
			if [ "$_cg_cur" = "$_cg_section" ] && [ "$_cg_option" = TYPE ]; then
				_cg_found=$_cg_v
				break
			fi
			;;
		O) [ "$_cg_cur" = "$_cg_section" ] && [ "$_cg_k" = "$_cg_option" ] && _cg_found=$_cg_v ;;
		esac
	done <<-EOT
		$CONFIG_VALUES
	EOT
	[ -n "$_cg_found" ] || _cg_found=$_cg_default
	eval "$_cg_var=\$_cg_found"
}

config_get_bool() {
	local _cb_v
	config_get _cb_v "$2" "$3" "$4"
	case "$_cb_v" in
	1 | on | true | yes | enabled) _cb_v=1 ;;
	0 | off | false | no | disabled) _cb_v=0 ;;
	*) _cb_v=$4 ;;
	esac
	eval "$1=\$_cb_v"
}

procd_open_instance() { echo "instance" >>"$PROCD_OUT"; }
procd_close_instance() { echo "end" >>"$PROCD_OUT"; }
procd_set_param() {
	local _p_name="$1"
	shift
	echo "$_p_name $*" >>"$PROCD_OUT"
}
procd_append_param() {
	local _p_name="$1"
	shift
	echo "$_p_name+ $*" >>"$PROCD_OUT"
}
procd_add_reload_trigger() { :; }
logger() { echo "logger $*" >>"$LOG_OUT"; }
