#!/bin/bash
# tests/tools/cli.sh GROUP BINDIR SOURCEDIR: drives ctlio and ctlio-sim as a
# user would and checks each command's exit status, standard output and
# standard error. Each case: expected status, a regex stdout must match, a
# regex stderr must match (empty: anything), then the command.
set -u
group=$1 bin=$2 src=$3
ctlio=$bin/ctlio sim=$bin/ctlio-sim
demo=$src/sim/racks/demo.rack serial=$src/sim/racks/serial.rack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS STDOUT_REGEX STDERR_REGEX -- COMMAND...
# '^$': the stream is empty; '': anything.
check() {
  local name=$1 want=$2 out_re=$3 err_re=$4
  shift 5
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local why=""
  [ "$got" = "$want" ] || why="exit status $got, expected $want"
  if [ -n "$why" ]; then :
  elif [ "$out_re" = '^$' ]; then [ -s "$work/out" ] && why="stdout is not empty"
  elif [ -n "$out_re" ] && ! grep -Pzq -- "(?s)$out_re" "$work/out"; then why="stdout does not match /$out_re/"
  fi
  [ -z "$why" ] && [ -n "$err_re" ] && ! grep -Pzq -- "(?s)$err_re" "$work/err" && why="stderr does not match /$err_re/"
  if [ -n "$why" ]; then
    echo "FAIL $name: $why"
    echo "  command: $*"
    sed 's/^/  stdout: /' "$work/out"
    sed 's/^/  stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
# The output is valid JSON.
json() { "$@" | python3 -c 'import json,sys; json.load(sys.stdin)'; }
rack() { printf '%b' "$2" >"$work/$1.rack"; echo "$work/$1.rack"; }
# Programs built here match the library's ELF class (byte 4: 1 32-bit, 2 64-bit).
arch=""
[ "$(od -An -t x1 -j4 -N1 "$bin/../lib/libctlio.so.1" | tr -d ' ')" = 01 ] && arch=-m32
# ... and its sanitizers, which must come first in a program.
ldd "$bin/../lib/libctlio.so.1" 2>/dev/null | grep -q libasan && arch="$arch -fsanitize=address,undefined"
on_demo() { "$sim" "$demo" -- "$ctlio" "$@"; }
# The machine-cell and I/O demo racks.
cell=$src/sim/racks/demo-cell.rack io=$src/sim/racks/demo-io.rack
on_cell() { "$sim" "$cell" -- "$ctlio" "$@"; }
on_io() { "$sim" "$io" -- "$ctlio" "$@"; }
# A rack the simulator must refuse: the program never runs.
refused() { "$sim" "$1" -- sh -c 'echo ran'; }
# The demo rack with nothing in slot 5, for the cases about an empty slot.
on_empty5() { grep -v -e '^slot 5 ' -e '^wire 5 ' "$demo" >"$work/empty5.rack" && "$sim" "$work/empty5.rack" -- "$ctlio" "$@"; }

case $group in
conventions)
  check version 0 '^ctlio [0-9]+\.[0-9]+\.[0-9]+\nlibrary [0-9.]+\n$' '' -- "$ctlio" --version
  check version_sim 0 '^ctlio 1' '' -- on_demo --version
  check sim_version 0 '^ctlio-sim [0-9.]+\n$' '' -- "$sim" --version
  check unknown_command 2 '^$' "unknown command 'bogus'" -- "$ctlio" bogus
  check no_command 2 '^$' 'a command is required' -- "$ctlio"
  check help_word 0 'Usage: ctlio \[OPTIONS\] \[SUBCOMMAND\].*slots' '' -- "$ctlio" help
  check help_topic 0 'Usage: ctlio reg.*OFFSET' '' -- "$ctlio" help reg
  check help_topic_unknown 2 '^$' "unknown command 'nope'" -- "$ctlio" help nope
  check help_flag 0 'Usage: ctlio' '' -- "$ctlio" --help
  for c in slots reg dio info led wdt sram eeprom sn com remote scan; do
    check "help_$c" 0 "Usage: ctlio $c" '' -- "$ctlio" "$c" -h
  done
  check help_eeprom_read 0 'Usage: ctlio eeprom read' '' -- "$ctlio" eeprom read --help
  check sim_help 0 '^usage: ctlio-sim RACK' '' -- "$sim" --help
  check sim_usage 2 '^$' 'usage: ctlio-sim' -- "$sim" "$demo"
  # Usage errors are 2 whatever the parser's reason; failures are 1.
  check usage_range 2 '^$' 'SLOT' -- "$ctlio" reg 12 0
  check usage_extra 2 '^$' '' -- "$ctlio" slots extra
  check usage_missing 2 '^$' '' -- "$ctlio" reg
  check usage_option 2 '^$' '' -- "$ctlio" slots --bogus
  check usage_module_reload 2 '^$' 'module watchdog has no reload' -- on_demo wdt reload -m
  check failure_board 1 '^$' 'no system watchdog reload' -- on_demo wdt reload
  for c in info slots "reg 1 0" "dio 2" "remote 2 1 --code 0x3099 ai 3" "remote 2 1 --code 0x3099 ai-all" \
           "scan 2 --last 4" "scan 2 --slot 5 --first 0x10 --last 0x10" "remote 2 0x10 --slot 5 --code 0x5099 ai 3"; do
    # shellcheck disable=SC2086
    check "json_${c// /_}" 0 '' '' -- json on_demo $c --json
  done
  check help_ao 0 'Usage: ctlio ao.*--current' '' -- "$ctlio" ao -h
  check json_ao 0 '' '' -- json on_demo ao 5 1 2.5 --json
  check json_slots_fields 0 '"slot":5,"present":true,"id":255,"model":"empty"' '' -- on_empty5 slots --json
  check man_ctlio 0 '^\.TH CTLIO 1.*\.SS reg\n\.nf\nRead or write a module register' '' -- cat "$bin/../share/man/man1/ctlio.1"
  check man_sim 0 '^\.TH CTLIO-SIM 1' '' -- cat "$bin/../share/man/man1/ctlio-sim.1"
  check man_renders 0 'ctlio' '' -- sh -c "man -l '$bin/../share/man/man1/ctlio.1' 2>/dev/null || cat '$bin/../share/man/man1/ctlio.1'"
  # The man pages and the completion are installed with the tools.
  check install_docs 0 '(?=.*share/man/man1/ctlio\.1\n)(?=.*share/man/man1/ctlio-sim\.1\n)(?=.*bash-completion/completions/ctlio\n)(?=.*share/ctlio/racks/README\.md\n)' '' -- \
    sh -c "cmake --install '$bin/..' --prefix '$work/inst' >/dev/null && cd '$work/inst' && find . -type f | sort"
  check completion 0 'complete -F _ctlio ctlio' '' -- bash -c \
    "source '$bin/../share/bash-completion/completions/ctlio' && complete -p ctlio"
  check completion_words 0 '^scan\n' '' -- bash -c \
    "source '$bin/../share/bash-completion/completions/ctlio'; COMP_WORDS=(ctlio sc); COMP_CWORD=1; _ctlio; printf '%s\n' \"\${COMPREPLY[@]}\""
  ;;
stdout)
  # The library's trace lines go to standard error; the results alone to stdout.
  check checksum_trace 0 '^reply  \$012B7\nstatus 0 \(success\)\n$' 'In lib _q3k' -- \
    "$sim" "$serial" -- "$ctlio" com 2 --checksum '$012'
  check not_supported_notice 1 '^$' 'not support currently' -- \
    "$sim" "$(rack board100 'board 100\n')" -- "$ctlio" sn
  check led_notice_board4 0 '^LED mask 3\n$' '' -- "$sim" "$(rack board4 'board 4\n')" -- "$ctlio" led 3
  ;;
rack)
  check unknown_module 2 '^$' 'bad\.rack:3: unknown module .frobnicator.' -- \
    refused "$(rack bad 'board 1\n# a comment\nslot 2 frobnicator\n')"
  check directory 2 '^$' 'is a directory' -- refused "$work"
  check missing_file 2 '^$' 'cannot read the rack file' -- refused "$work/none.rack"
  check line_then_remote 2 '^$' 'twice\.rack:2: COM port 3 is already described on line 1' -- \
    refused "$(rack twice 'line 3 echo\nremote 3 1 0x3099\n')"
  check slot_twice 2 '^$' ':2: slot 2 is already described on line 1' -- \
    refused "$(rack slot2 'slot 2 5057\nslot 2 empty\n')"
  check address_twice 2 '^$' ':2: address 1 on COM port 2 is already described on line 1' -- \
    refused "$(rack addr 'remote 2 1 0x3099\nslotserial 2 0x01 5 0x5099\n')"
  check board_twice 2 '^$' ':2: the board is already described' -- \
    refused "$(rack board 'board 1\nboard 4\n')"
  check too_many_words 2 '^$' ':1: slot takes a slot number and a module' -- \
    refused "$(rack words 'slot 1 5057 extra\n')"
  check input_before_slot 2 '^$' ':1: slot 1 holds no digital module' -- \
    refused "$(rack early 'input 1 0xFF\nslot 1 5057\n')"
  check ai_no_module 2 '^$' ':1: no module at address 1 on COM port 2' -- \
    refused "$(rack ai0 'ai 2 1 0 1.5\n')"
  check wire_to_non_input 2 '^$' ':2: slot 2 holds no analog input module' -- \
    refused "$(rack wire1 'slot 1 5086\nwire 1 0 2 3\n')"
  check wire_and_volts 2 '^$' ':4: analog input 3 of slot 2 is already described on line 3' -- \
    refused "$(rack wire2 'slot 1 5086\nslot 2 5099\nvolts 2 3 1.5\nwire 1 0 2 3\n')"
  check library_env_rack 2 '' 'bad\.rack:3: unknown module' -- \
    env CTLIO_SIM_RACK="$work/bad.rack" LD_LIBRARY_PATH="$bin/../lib/ctlio/sim" "$ctlio" slots
  inputs=$(rack inputs 'board 3\ndip 0x5A\nrotary 7\nbattery low\nremote 2 1 0x3099\nai 2 1 3 2.5\nai 2 1 0 -1.25\nremote 2 3 0x3059\ndi 2 3 0x0F\nslotserial 2 0x10 5 0x5099\nai 2 0x10 2 7.125\nseries42k 2 0x11 0x42090\n')
  check remote_ai_value 0 '^ai 3 = 2\.5000\n$' '' -- "$sim" "$inputs" -- "$ctlio" remote 2 1 --code 0x3099 ai 3
  check remote_ai_negative 0 '^ai 0 = -1\.2500\n$' '' -- "$sim" "$inputs" -- "$ctlio" remote 2 1 --code 0x3099 ai 0
  check remote_di_value 0 '^di = 0xF\n$' '' -- "$sim" "$inputs" -- "$ctlio" remote 2 3 --code 0x3059 di
  check slotserial_ai_value 0 '^ai 2 = 7\.1250\n$' '' -- "$sim" "$inputs" -- "$ctlio" remote 2 0x10 --slot 5 --code 0x5099 ai 2
  check switches 0 'rotary switch +7\ndip switch +0x5A\nbattery +low' '' -- "$sim" "$inputs" -- "$ctlio" info
  check battery_good 0 'battery +good' '' -- "$sim" "$(rack good 'board 3\nbattery good\n')" -- "$ctlio" info
  check ai_not_analog 2 '^$' ':2: the module at address 3 has no analog inputs' -- \
    refused "$(rack ai1 'remote 2 3 0x3059\nai 2 3 0 1\n')"
  check readme_exists 0 'dip' '' -- cat "$src/sim/racks/README.md"
  # Calibration words are stored bit-reversed: 16383 is 0xFFFC, 1 is 0x8000.
  check ao_eeprom_words 0 '^slot 5 channel 0 1\.0000 V \(calibration codes 1 to 16383\)\n$' '' -- \
    "$sim" "$(rack aocal 'slot 5 5086\neeprom 5 15 0xFFFC\neeprom 5 7 0x8000\n')" -- "$ctlio" ao 5 0 1
  ;;
writes)
  check dio_input_module 1 '^$' 'slot 1 holds a 5057 .type 0xB1., which has no digital outputs' -- on_demo dio 1 0xFF
  check dio_analog_module 1 '^$' 'slot 4 holds a 5099' -- on_demo dio 4 0xFF
  check dio_empty 1 '^$' 'slot 5 is empty' -- on_empty5 dio 5 0xFF
  check dio_unknown 1 '^$' 'unidentified module .ID 0x00.' -- on_demo dio 3 0xFF
  check dio_output_module 0 '^outputs 0x00001234\n$' '' -- on_demo dio 2 0x1234
  check dio_forced 0 '^outputs 0x000000FF\n$' '' -- on_empty5 dio 5 0xFF --force
  check reg_empty 1 '^$' 'slot 5 is empty' -- on_empty5 reg 5 1 0x12
  check reg_system 1 '^$' 'system register space' -- on_demo reg 9 1 0x12
  check reg_module 0 '^$' '' -- on_demo reg 2 0 0x12
  check dio_read_empty 0 '^inputs' '' -- on_empty5 dio 5
  ;;
readable)
  check slots_empty_unknown 0 '3    0x00 unknown 0x00 +-\n4    0x03 5099 +0xA0\n5    0xFF empty +-\n' '' -- on_empty5 slots
  check slots_analog_output 0 '5    0x05 5086 +0xA1\n' '' -- on_demo slots
  check status_meaning 1 'status 15 \(no reply within the time-out\)' '' -- \
    "$sim" "$serial" -- "$ctlio" com 3 --timeout 1 '$01M'
  check remote_status_meaning 1 '^$' 'AnalogIn failed: status 18 \(channel out of range\)' -- \
    on_demo remote 2 1 --code 0x3099 ai 9
  check open_status_meaning 1 '^$' 'cannot open COM2 at 14400 baud: status 3 \(baud rate not supported\)' -- \
    on_demo com 2 --baud 14400 '$01M'
  check watchdog_words 0 'software events 0x00000000 \(none recorded\)' '' -- on_demo wdt event
  ;;
input)
  check reg_offset_range 2 '^$' 'out of range' -- on_demo reg 1 0xFFFFFFFF
  check reg_word_end 2 '^$' 'runs past' -- on_demo reg 1 0xFFFF --word
  check reg_missing_slot 1 '^$' 'cannot open /dev/slot6' -- "$sim" "$(rack missing 'slot 6 missing\n')" -- "$ctlio" reg 6 0
  check slots_missing 0 '6    -    \(no device\)' '' -- "$sim" "$work/missing.rack" -- "$ctlio" slots
  check wdt_zero 2 '^$' 'time-out of 0 ms' -- on_demo wdt enable 0
  check wdt_board_range 2 '^$' 'outside this board.s range \(1 to 510999 ms\)' -- \
    "$sim" "$(rack board3 'board 3\n')" -- "$ctlio" wdt enable 600000
  check wdt_warns_no_reload 0 '^system watchdog armed: 1000 ms\n$' 'warning: this board cannot reload' -- on_demo wdt enable 1000
  check led_mask_range 2 '^$' 'LED mask is 1 to 7' -- on_demo led 9
  check parity 0 '^reply  \$01M' '' -- "$sim" "$serial" -- "$ctlio" com 2 --parity even --stop 2 '$01M'
  check bad_parity 2 '^$' '' -- "$sim" "$serial" -- "$ctlio" com 2 --parity mark '$01M'
  ;;
scan)
  check empty_range 2 '^$' 'no address to scan' -- on_demo scan 2 --first 20 --last 10
  check codes 0 '0x01 [^\n]*code 0x3099\n0x02 [^\n]*code 0x3086\n.*4 modules on COM2\n$' '' -- on_demo scan 2 --last 7
  check code_42k 0 '0x11  type 0x30.*code 0x42090\n1 module on COM2' '' -- on_demo scan 2 --first 0x11 --last 0x11
  check slot_count 0 '^0x10  slot 5  analog input\n1 module in slot 5 on COM2\n$' 'not counted' -- on_demo scan 2 --slot 5 --last 0x12
  check timeout_default 0 '--timeout[^\n]*=1\n' '' -- "$ctlio" scan --help
  # Found modules reach a pipe at once: an interrupted scan still shows them.
  check interrupted 124 '^0x01 [^\n]*code 0x3099\n0x02 [^\n]*\n0x03 [^\n]*\n0x04 ' '' -- \
    timeout -s INT 3 "$sim" "$demo" -- "$ctlio" scan 2
  check code_usable 0 '^ai 3 = ' '' -- on_demo remote 2 1 --code "$(on_demo scan 2 --first 1 --last 1 | sed -n 's/.*code //p' | head -1)" ai 3
  ;;
modbus)
  # Against libmodbus (the test peer) and mbpoll, over loopback TCP.
  peer=$4
  "$peer" server tcp 127.0.0.1 >"$work/peer" &
  peer_pid=$!
  for _ in $(seq 50); do grep -q port "$work/peer" && break; sleep 0.1; done
  port=$(sed -n 's/^port //p' "$work/peer")
  check read_holding 0 '^\[10\]: 71\n\[11\]: 78\n\[12\]: 85\n$' '' -- \
    "$ctlio" modbus read --tcp "127.0.0.1:$port" -a 17 -r 10 -c 3
  check read_coils_json 0 '^\{"slave":17,"function":1,"address":0,"values":\[1,0,0,1\]\}\n$' '' -- \
    "$ctlio" modbus read --tcp "localhost:$port" -a 17 -f 1 -c 4 --json
  check read_input_hex 0 '^\[0\]: 0x8000\n\[1\]: 0x8001\n$' '' -- \
    "$ctlio" modbus read --tcp "127.0.0.1:$port" -a 17 -f 4 -c 2 --format hex
  check write_registers 0 '^written 2 register' '' -- "$ctlio" modbus write --tcp "127.0.0.1:$port" -a 17 -r 5 100 200
  check read_back_polls 0 '^\[5\]: 100\n\[6\]: 200\n\[5\]: 100\n\[6\]: 200\n$' '' -- \
    "$ctlio" modbus read --tcp "127.0.0.1:$port" -a 17 -r 5 -c 2 -N 2 -l 50
  check write_coil 0 '^written 1 coil' '' -- "$ctlio" modbus write --tcp "127.0.0.1:$port" -a 17 -f 5 -r 1 1
  check read_coil_back 0 '^\[1\]: 1\n$' '' -- "$ctlio" modbus read --tcp "127.0.0.1:$port" -a 17 -f 1 -r 1
  check exception 1 '^$' 'exception reply: code 2, illegal data address' -- \
    "$ctlio" modbus read --tcp "127.0.0.1:$port" -a 17 -r 5000 -c 2
  check no_link 2 '^$' 'name the link' -- "$ctlio" modbus read -c 2
  check two_links 2 '^$' 'excludes' -- "$ctlio" modbus read --tcp 127.0.0.1 --rtu 2
  check bad_value 2 '^$' 'not a 16-bit register value' -- "$ctlio" modbus write --tcp "127.0.0.1:$port" 70000
  check refused 1 '^$' 'cannot connect' -- "$ctlio" modbus read --tcp 127.0.0.1:1
  kill "$peer_pid"
  # The slave, polled and written by mbpoll.
  printf 'holding 0 11 22 33\ncoil 0 1 0 1\ninput 4 0x8000\n# a comment\n' >"$work/map"
  sport=$((20000 + RANDOM % 20000))
  "$ctlio" modbus serve --tcp "$sport" --map "$work/map" --requests 4 2>"$work/serve.err" &
  serve_pid=$!
  for _ in $(seq 50); do grep -q serving "$work/serve.err" && break; sleep 0.1; done
  check mbpoll_read 0 '\[1\]: \t11\n\[2\]: \t22\n\[3\]: \t33\n' '' -- mbpoll -m tcp -p "$sport" -a 1 -r 1 -c 3 -1 127.0.0.1
  check mbpoll_write 0 'Written 1 references' '' -- mbpoll -m tcp -p "$sport" -a 1 -r 2 -1 127.0.0.1 555
  check mbpoll_read_back 0 '\[2\]: \t555\n' '' -- mbpoll -m tcp -p "$sport" -a 1 -r 1 -c 3 -1 127.0.0.1
  check mbpoll_input 0 '\[5\]: \t32768 \(-32768\)' '' -- mbpoll -m tcp -p "$sport" -a 1 -t 3 -r 5 -1 127.0.0.1
  wait "$serve_pid"
  check serve_done 0 '' '' -- test $? = 0
  # A program under ctlio-sim serves RTU and ASCII on a simulated COM port
  # linked out of the simulator (rack keyword pty).
  printf 'clock real\npty 2 %s/ttyRTU\npty 3 %s/ttyASCII\n' "$work" "$work" >"$work/pty.rack"
  "$sim" "$work/pty.rack" -- "$ctlio" modbus serve --rtu 2 --map "$work/map" 2>"$work/rtu.err" &
  rtu_pid=$!
  for _ in $(seq 50); do [ -e "$work/ttyRTU" ] && grep -q serving "$work/rtu.err" && break; sleep 0.1; done
  check rtu_mbpoll_read 0 '\[1\]: \t11\n\[2\]: \t22\n\[3\]: \t33\n' '' -- \
    timeout 30 mbpoll -m rtu -o 5 -b 9600 -P none -a 1 -r 1 -c 3 -1 "$work/ttyRTU"
  sleep 0.3  # mbpoll reopens the line
  check rtu_mbpoll_coils 0 '\[1\]: \t1\n\[2\]: \t0\n\[3\]: \t1\n' '' -- \
    timeout 30 mbpoll -m rtu -o 5 -b 9600 -P none -a 1 -t 0 -r 1 -c 3 -1 "$work/ttyRTU"
  # Stopped only once the masters are done: a slave that exits takes its
  # line with it, and a master still reading from it sees the line go.
  kill -TERM "$rtu_pid"
  wait "$rtu_pid"
  check rtu_serve_done 0 '' '' -- test $? = 0
  check rtu_link_removed 1 '' '' -- test -e "$work/ttyRTU"
  "$sim" "$work/pty.rack" -- "$ctlio" modbus serve --ascii 3 --map "$work/map" 2>"$work/ascii.err" &
  ascii_pid=$!
  for _ in $(seq 50); do [ -e "$work/ttyASCII" ] && grep -q serving "$work/ascii.err" && break; sleep 0.1; done
  check ascii_pymodbus 0 '^\[11, 22, 33\]\n\[True, False, True\]\n$' '' -- timeout 20 /usr/bin/python3 -c "
from pymodbus.client import ModbusSerialClient
from pymodbus.transaction import ModbusAsciiFramer
c = ModbusSerialClient(port='$work/ttyASCII', framer=ModbusAsciiFramer, baudrate=9600, timeout=5)
c.connect()
print(c.read_holding_registers(0, 3, slave=1).registers)
print(c.read_coils(0, 3, slave=1).bits[:3])
c.close()"
  kill -TERM "$ascii_pid"
  wait "$ascii_pid"
  check ascii_serve_done 0 '' '' -- test $? = 0
  check pty_taken 2 '^$' ':2: COM port 2 is already described on line 1 as a pseudo-terminal' -- \
    refused "$(rack ptytwice "pty 2 $work/t1\nremote 2 1 0x3099\n")"
  # The Modbus examples: the server, polled by the poller and by ctlio.
  eport=$((20000 + RANDOM % 20000))
  "$bin/modbus_server" "$eport" 4 >"$work/example.out" &
  example_pid=$!
  for _ in $(seq 50); do grep -q listening "$work/example.out" && break; sleep 0.1; done
  check example_poller 0 '^0 0 0\n1 1 1\n$' '' -- "$bin/modbus_poller" 127.0.0.1 "$eport" 1 0 3 2
  check example_write 0 '^written 1 register' '' -- "$ctlio" modbus write --tcp "127.0.0.1:$eport" -f 6 -r 2 77
  check example_ctlio 0 '^\[2\]: 77\n$' '' -- "$ctlio" modbus read --tcp "127.0.0.1:$eport" -r 2
  wait "$example_pid"
  check example_done 0 '' '' -- test $? = 0
  check bad_map 2 '^$' 'bad\.map:1: unknown table .register.' -- sh -c \
    "printf 'register 0 1\n' >'$work/bad.map'; '$ctlio' modbus serve --tcp 1502 --map '$work/bad.map'"
  ;;
readme)
  # The README's first program compiles cleanly; its walk-through works as written.
  awk '/^A first program:/{f=1} f&&/^```c/{g=1;next} g&&/^```/{exit} g' "$src/README.md" >"$work/first.c"
  check first_program 0 '' '' -- cc $arch -Wall -Werror -I"$src/include" "$work/first.c" "$bin/../lib/libctlio.so.1" -o "$work/first"
  check first_program_runs 0 '^slot 1 holds 5057\ninputs 00A5\n$' '' -- "$sim" "$demo" -- "$work/first"
  awk '/^cat > my.rack/{f=1;next} f&&/^RACK$/{exit} f' "$src/README.md" >"$work/my.rack"
  export PATH="$bin:$PATH"
  check walk_info 0 'dip switch +0x5A.*battery +low' '' -- ctlio-sim "$work/my.rack" -- ctlio info
  check walk_slots 0 '1    0x62 5057.*2    0x1D 5070.*3    0xFF empty' '' -- ctlio-sim "$work/my.rack" -- ctlio slots
  check walk_dio 0 '^outputs 0x0000000F\n$' '' -- ctlio-sim "$work/my.rack" -- ctlio dio 2 0x0F
  check walk_dio_refused 1 '^$' 'no digital outputs' -- ctlio-sim "$work/my.rack" -- ctlio dio 1 0x0F
  check walk_scan 0 '0x01 .*code 0x3099\n1 module on COM2' '' -- ctlio-sim "$work/my.rack" -- ctlio scan 2 --last 4
  check walk_ai 0 '^ai 3 = 2\.5000\n$' '' -- ctlio-sim "$work/my.rack" -- ctlio remote 2 1 --code 0x3099 ai 3
  # make demo builds only what the demo runs and installs only its build tools.
  check make_demo_targets 0 'cmake --build build/demo [^\n]*--target ctlio_tool ctlio_sim_launcher ctlio_sim list_modules\n' '' -- \
    make -s -n -C "$src" demo
  check make_demo_packages 0 'for p in cmake make g\+\+ pkg-config libcli11-dev; do' '' -- make -s -n -C "$src" demo
  check make_demo_no_tests 1 '' '' -- sh -c "make -s -n -C '$src' demo | grep -E 'googletest|clang|ctest|build/x64'"
  check make_demo_path_line 0 'export PATH=' '' -- make -s -n -C "$src" demo
  check demo_by_name 0 'slot 1: 5057' '' -- ctlio-sim demo -- list_modules
  ;;
sim)
  # 32-bit programs run on the 32-bit simulator library; a program whose
  # RPATH leads past the simulator is refused.
  if [ -z "$arch" ] && [ -e "$bin/../lib/ctlio/sim32/libctlio.so.1" ]; then
    check build_32 0 '' '' -- cc -m32 -I"$src/include" "$src/examples/list_modules.c" \
      "$bin/../lib/ctlio/sim32/libctlio.so.1" -o "$work/list32"
    check elf32_runs 0 'slot 1: 5057 \(type 0xB1\).*slot 1 inputs 0x00A5' '' -- "$sim" "$demo" -- "$work/list32"
    check elf32_tool 0 'ELF 32-bit' '' -- sh -c "file -L '$work/list32' 2>/dev/null || echo 'ELF 32-bit (file missing)'"
  else
    echo "skip elf32: no 32-bit simulator library in this build"
  fi
  check build_rpath 0 '' '' -- cc $arch -I"$src/include" "$src/examples/list_modules.c" "$bin/../lib/libctlio.so.1" \
    -Wl,--disable-new-dtags,-rpath,"$(cd "$bin/../lib" && pwd)" -o "$work/rpath_prog"
  check rpath_refused 2 '^$' 'does not load the simulator library.*RPATH' -- "$sim" "$demo" -- "$work/rpath_prog"
  check runpath_runs 0 'slot 1: 5057' '' -- "$sim" "$demo" -- "$bin/list_modules"
  check not_found 127 '^$' 'cannot run .no-such-program.' -- "$sim" "$demo" -- no-such-program
  check script_runs 0 '^ran\n$' '' -- "$sim" "$demo" -- sh -c 'echo ran'
  ;;
canhart)
  # The CAN and HART gateways of the machine-cell demo rack.
  check can_recv 0 '^std 0x123 \[3\] 11AA0D\n$' '' -- on_cell can 4 recv
  check can_recv_json 0 '' '' -- json on_cell can 4 recv --json
  check can_send 0 '^$' '' -- on_cell can 4 send 0x7FF 0D0A
  check can_send_ext 0 '^$' '' -- on_cell can 4 send --ext 0x1ABCDEF0 0102030405060708
  check can_send_remote 0 '^$' '' -- on_cell can 4 send --remote --length 2 0x10
  check can_status 0 '^bit rate 125000\nacceptance code 0x00000000 mask 0xFFFFFFFF\n' '' -- on_cell can 4 status
  check can_status_json 0 '' '' -- json on_cell can 4 status --json
  check can_wrong_slot 1 '^$' 'GetCANBaud failed: 21' -- on_cell can 3 status
  check can_id_too_big 2 '^$' 'ID must be 0 to 0x7FF' -- on_cell can 4 send 0x800
  check can_data_too_long 2 '^$' 'DATA must be 0 to 8 bytes' -- on_cell can 4 send 1 112233445566778899
  check can_remote_data 2 '^$' 'carries no DATA' -- on_cell can 4 send --remote 1 11
  check can_nothing_waiting 1 '^$' 'no frame waiting' -- "$sim" "$(rack can 'clock real\ncan 2\n')" -- "$ctlio" can 2 recv
  check can_help 0 'Usage: ctlio can.*send.*recv.*status' '' -- "$ctlio" can --help
  check can_needs_sub 2 '^$' '' -- "$ctlio" can 4
  check hart_read 0 '^ai 0 = 12\.5000\n$' 'Lib hart_ReadChfVal\(#000\) respond >\+12\.500' -- on_cell hart 0 read
  check hart_read_json 0 '' '' -- json on_cell hart 1 read --json
  check hart_config 0 '^configuration 00\nname H8AI\nfirmware B1\.04\n$' '' -- on_cell hart 0 config
  check hart_config_json 0 '' '' -- json on_cell hart 0 config --json
  check hart_config_too_long 1 '^$' 'hart_SetConfiguration failed: 13' -- on_cell hart 0 config 0123456789A
  check hart_pv 0 '^ch 0 pv = 12\.5000 \(unit 39\)\n$' 'cTemp is 27' -- on_cell hart 0 pv
  check hart_bad_channel 2 '^$' 'CH' -- "$ctlio" hart 9 read
  check hart_help 0 'Usage: ctlio hart.*read.*config' '' -- "$ctlio" hart --help
  check hart_silent 1 '^$' 'hart_ReadChfVal failed: 15' -- "$sim" "$(rack silent 'clock real\n')" -- "$ctlio" hart 0 read --timeout 1
  check rack_can_twice 2 '^$' 'slot 4 is already described' -- refused "$(rack can2 'slot 4 5057\ncan 4\n')"
  check rack_canframe_first 2 '^$' 'holds no CAN gateway' -- refused "$(rack canf 'canframe 4 std 1\n')"
  check rack_hart_echo 2 '^$' 'COM port 1 is already described' -- refused "$(rack harte 'line 1 echo\nhart 1\n')"
  check rack_hartai_range 2 '^$' 'channel must be 0 to 7' -- refused "$(rack harta 'hart 1\nhartai 1 8 4\n')"
  ;;
vexbus)
  # The Vexbus master in slot 3 and the serial gateway on COM 3 of the machine-cell rack.
  check vexbus_help 0 'Usage: ctlio vexbus .*SLOT.*comN' '' -- "$ctlio" vexbus --help
  check vexbus_status 0 '^port 0 on-line groups 0x03\n$' '' -- on_cell vexbus 3 status 0
  check vexbus_di 0 '^port 0 group 0 inputs 0x00A5\n$' '' -- on_cell vexbus 3 di 0 0
  check vexbus_di_json 0 '' '' -- json on_cell vexbus 3 di 0 0 --json
  check vexbus_do 0 '^port 1 group 7 outputs 0x1234\n$' '' -- on_cell vexbus 3 do 1 7 0x1234
  check vexbus_ai 0 '^ai 3 = 10\.0000\n$' '' -- on_cell vexbus 3 ai 0 1 3
  check vexbus_ai_all 0 '^ai 0 = -4\.99.*ai 4 = -10\.0000\n.*ai 7 = ' '' -- on_cell vexbus 3 ai-all 0 1
  check vexbus_ai_all_json 0 '' '' -- json on_cell vexbus 3 ai-all 0 1 --json
  check vexbus_ai_missing 1 '^$' 'no such channel within the time-out' -- on_cell vexbus 3 ai 0 1 9
  check vexbus_ao 0 '^port 0 group 2 ao 1 code 0xC00 ' '' -- on_cell vexbus 3 ao 0 2 1 -5
  check vexbus_ao_type 0 'code 0xFFF' '' -- on_cell vexbus 3 ao 0 2 0 25 --type 0
  check vexbus_bad_port 2 '^$' "bad arguments for 'di'" -- on_cell vexbus 3 di 4 0
  check vexbus_bad_action 2 '^$' "bad arguments for 'blink'" -- on_cell vexbus 3 blink
  check vexbus_bad_slot 2 '^$' 'neither a slot' -- "$ctlio" vexbus 9 di 0 0
  check vexbus_no_module 1 '^$' 'holds no Vexbus master module' -- on_cell vexbus 1 di 0 0
  check vexbus_bad_range 2 '^$' '' -- "$ctlio" vexbus 3 ai 0 1 0 --range 5
  check vexbus_bits16_channel 2 '^$' "bad arguments for 'ai'" -- on_cell vexbus 3 ai 0 1 1 --bits 16
  check vexbus_gw_do 0 '^group 2 outputs 0xBEEF\n$' '' -- on_cell vexbus com3 do 2 0xBEEF
  check vexbus_gw_image 0 '^group 0 0x0000 0x0000\n' '' -- on_cell vexbus com3 image
  check vexbus_gw_image_json 0 '' '' -- json on_cell vexbus com3 image --json
  check vexbus_gw_counts 0 '^channel counts 0 0 0 0\n$' '' -- on_cell vexbus com3 counts
  check vexbus_gw_read 0 '^kind 1 group 0 0x0000\n$' '' -- on_cell vexbus com3 read 1 0
  check vexbus_gw_silent 1 '^$' 'time-out|status 15' -- on_cell vexbus com3 counts --address 2 --timeout 1
  check vexbus_gw_bad_port 2 '^$' 'com1 to com50' -- "$ctlio" vexbus com51 counts
  check vexbus_rack_no_master 2 '^$' '2: slot 3 holds no Vexbus master module' -- \
    refused "$(rack vb1 'slot 3 5057\nvexbus-di 3 0 0 1\n')"
  check vexbus_rack_bits 2 '^$' '2: resolution must be 12 or 16' -- refused "$(rack vb2 'slot 3 5216W\nvexbus-ai 3 0 1 14 1\n')"
  check vexbus_rack_code 2 '^$' "2: '0x1000' is not a 12-bit code" -- refused "$(rack vb3 'slot 3 5216W\nvexbus-ai 3 0 1 12 0x1000\n')"
  check vexbus_rack_twice 2 '^$' '3: group 1 of port 0 of slot 3 is already described' -- \
    refused "$(rack vb4 'slot 3 5216W\nvexbus-di 3 0 1 1\nvexbus-ai 3 0 1 12 1\n')"
  check vexbus_rack_gateway_port 2 '^$' 'COM port 3 is already described' -- refused "$(rack vb5 'line 3 echo\nvexbus 3 1\n')"
  ;;
di)
  # The DI interrupt module of the I/O demo rack: input 0 changes every 200 ms.
  check di_help 0 'Usage: ctlio di-events.*SLOT.*--count.*--timeout.*--edges.*--json' '' -- "$ctlio" di-events --help
  check di_count 0 '^(channel 0 (rising|falling), count [0-9]+\n){4}$' '' -- on_io di-events 5 --count 4
  check di_rising 0 '^channel 0 rising, count 1\n(channel 0 rising, count [0-9]+\n)$' '' -- \
    on_io di-events 5 --count 2 --edges rising --timeout 30
  check di_json 0 '' '' -- json on_io di-events 5 --count 1 --json
  check di_json_fields 0 '^\{"slot":5,"channel":0,"edge":"rising","count":1\}\n$' '' -- on_io di-events 5 --count 1 --json
  check di_timeout 1 '^channel 0 rising, count 1\n' 'timed out after [0-9]+ of 100 edges' -- \
    on_io di-events 5 --count 100 --timeout 0.5
  check di_timeout_only 0 '' '' -- on_io di-events 5 --timeout 0.1
  check di_no_module 1 '^$' 'slot 4 holds no DI interrupt module' -- on_io di-events 4 --timeout 0.1
  check di_slot8 2 '^$' 'SLOT' -- "$ctlio" di-events 8
  check di_edges_bad 2 '^$' 'edges' -- "$ctlio" di-events 5 --edges up
  check di_toggle_no_module 2 '^$' ':1: slot 5 holds no DI interrupt module' -- \
    refused "$(rack toggle0 'toggle 5 0 100\nslot 5 5032W\n')"
  check di_toggle_period 2 '^$' ':2: the period is 1 to 3600000 milliseconds' -- \
    refused "$(rack toggle1 'slot 5 5032W\ntoggle 5 0 0\n')"
  check di_input_width 2 '^$' ':2: the DI interrupt module has 8 inputs' -- \
    refused "$(rack toggle2 'slot 5 5032W\ninput 5 0x100\n')"
  ;;
multifunction)
  # The multi-function module in slot 2 of the I/O demo rack.
  check mf_help 0 'Usage: ctlio mf.*SLOT.*ai.*ao.*di.*do' '' -- "$ctlio" mf --help
  check mf_ai_help 0 'Usage: ctlio mf ai.*--range' '' -- "$ctlio" mf 2 ai --help
  check mf_ai 0 '^slot 2 ai 0: 2\.50000 V \(calibrated 0x2000\)\n$' '' -- on_io mf 2 ai 0
  check mf_ai_current 0 '^slot 2 ai 1: 12\.00[0-9]+ mA' '' -- on_io mf 2 ai 1 --range 4
  check mf_ai_json 0 '' '' -- json on_io mf 2 ai 0 --json
  check mf_ao 0 '^slot 2 ao 1: 7\.500 V \(code 0xBFFE\)\n$' '' -- on_io mf 2 ao 1 7.5 --range 2
  check mf_ao_json 0 '"code":39320' '' -- on_io mf 2 ao 1 12 --range 4 --json
  check mf_ao_range 2 '^$' 'VALUE must be 0 to 5 V in range 3' -- on_io mf 2 ao 0 6 --range 3
  check mf_di 0 '^di 0x1 \(di0 1, di1 0\), do 0x0\n$' '' -- on_io mf 2 di
  check mf_di_json 0 '' '' -- json on_io mf 2 di --json
  check mf_do 0 '^do 0x3\n$' '' -- on_io mf 2 do 3
  check mf_do_range 2 '^$' 'VALUE' -- "$ctlio" mf 2 do 4
  check mf_no_subcommand 2 '^$' 'subcommand is required' -- "$ctlio" mf 2
  check mf_channel 2 '^$' 'CH' -- "$ctlio" mf 2 ai 6
  check mf_other_module 1 '^$' 'slot 3 holds no multi-function module' -- on_io mf 3 di
  check mf_other_module_ai 1 '^$' 'slot 3 holds no multi-function module' -- on_io mf 3 ai 0
  check mf_rack_inputs 2 '^$' ':2: input must be 0 to 5' -- refused "$(rack mf1 'slot 2 5081W\nvolts 2 6 1\n')"
  check mf_rack_di 2 '^$' ':2: the multi-function module has 2 digital inputs' -- \
    refused "$(rack mf2 'slot 2 5081W\ninput 2 4\n')"
  check mf_rack_twice 2 '^$' ':3: analog input 0 of slot 2 is already described on line 2' -- \
    refused "$(rack mf3 'slot 2 5081W\nvolts 2 0 1\nmilliamps 2 0 4\n')"
  ;;
ao_fram)
  check help_ao_fram 0 'Usage: ctlio ao-fram.*--power-on.*--safe' '' -- "$ctlio" ao-fram -h
  check ao_fram_output 0 '^slot 1 channel 0 output 2\.5000 V \(range 3\), power-on 0\.0000 V' '' -- \
    on_io ao-fram 1 0 3 2.5
  check ao_fram_safe_json 0 '"safe":\{"range":4,"value":12\.0000,"unit":"mA"\}' '' -- \
    on_io ao-fram 1 2 4 12 --safe --json
  check json_ao_fram 0 '' '' -- json on_io ao-fram 1 7 --json
  check ao_fram_show 0 '^slot 1 channel 3 output 0\.0000 V \(range 0\)' '' -- on_io ao-fram 1 3
  check ao_fram_beyond_range 2 '^$' 'VALUE must be 4 to 20 mA in range 4' -- "$ctlio" ao-fram 1 2 4 22
  check ao_fram_range_alone 2 '^$' 'RANGE and VALUE go together' -- "$ctlio" ao-fram 1 2 4
  check ao_fram_both_sets 2 '^$' 'exclude each other' -- "$ctlio" ao-fram 1 2 4 5 --safe --power-on
  check ao_fram_bad_range 2 '^$' 'RANGE' -- "$ctlio" ao-fram 1 2 6 1
  check ao_fram_other_module 1 '^$' 'slot 2 holds no analog output module with FRAM' -- \
    "$sim" "$(rack other 'slot 2 5086\n')" -- "$ctlio" ao-fram 2 0 3 1
  ;;
*)
  echo "unknown group $group"
  exit 2
  ;;
esac
[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
