-- A headless DAW session as a user would make one, run by ardour7-lua on its Dummy back end
-- (tests/host/daw_close_runs.sh sets the environment up): a new session, a MIDI track playing an
-- instrument with a preset, a few notes played on the virtual keyboard and recorded, an export to a
-- float WAV, save, close. Each step prints a "SESSION:" line, so a crash shows how far it came.
--
-- Usage: ardour7-lua daw_session.lua <session folder>
-- Environment:
--   SW_PLUGIN   the instrument's URI ("none": a MIDI track with no instrument)
--   SW_PRESET   the preset label to load (default "Sorrelwick made sound"; none if not found)
--   SW_RECORD   1 (default) records the notes, 0 only plays them
--   SW_EXPORT   1 (default) exports the first 3 s, 0 skips the export
--   SW_EXPORT_PRESET  the export preset's id (the runner writes a float WAV preset)

local dir = assert(arg and arg[1], "usage: daw_session.lua <session folder>")
local uri = os.getenv("SW_PLUGIN") or "https://osmarind.com/plugins/sorrelwick"
local presetLabel = os.getenv("SW_PRESET") or "Sorrelwick made sound"
local record = (os.getenv("SW_RECORD") or "1") == "1"
local export = (os.getenv("SW_EXPORT") or "1") == "1"
local exportPreset = os.getenv("SW_EXPORT_PRESET") or ""
local rate = 48000

local function say(...)
    print("SESSION:", ...)
    io.stdout:flush()
end

assert(create_session(dir, "take", rate), "no session")
say("created")

-- Every reference to the session's objects (tracks, ports, the exporter) is a local of work(): the
-- interpreter frees what it still holds only when it ends, after close_session() has freed the
-- session and the engine's ports, and such a late destructor reads freed memory.
local function work()
    local info, preset = nil, nil
    for p in ARDOUR.LuaAPI.list_plugins():iter() do
        if p.unique_id == uri then
            info = p
            for ps in p:get_presets():iter() do
                if ps.label == presetLabel then preset = ps end
            end
        end
    end
    assert(info or uri == "none", "instrument not found: " .. uri)

    local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
        ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info or ARDOUR.PluginInfo(), preset, nil, 1,
        "Take", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    local track = tracks:front()
    if info then
        local plugin = track:nth_plugin(0):to_insert():plugin(0)
        say("instrument", plugin:name(), "preset", preset and plugin:last_preset().label or "none")
    end

    local keyboard = nil
    local _, ports = Session:engine():get_ports(ARDOUR.DataType("midi"), ARDOUR.PortList())
    for p in ports[2]:iter() do
        if p:name() == "x-virtual-keyboard" then keyboard = p:to_asyncmidiport() end
    end
    assert(keyboard and not keyboard:isnil(), "no virtual keyboard port")
    keyboard:disconnect_all()
    keyboard:connect(track:input():midi(0):name())

    ARDOUR.LuaAPI.usleep(3000000) -- a restored made sound is rebuilt after the preset loads

    if record then
        track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
        Session:maybe_enable_record(false)
    end
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(500000)
    say("rolling", Session:transport_rolling(), "recording", Session:actively_recording())

    local parser = ARDOUR.RawMidiParser()
    local function send(...)
        for _, b in ipairs({...}) do
            if parser:process_byte(b) then keyboard:write(parser:midi_buffer(), parser:buffer_size(), 0) end
        end
    end
    for _, note in ipairs({57, 60, 64, 69}) do
        send(0x90, note, 100)
        ARDOUR.LuaAPI.usleep(300000)
        send(0x80, note, 0)
        ARDOUR.LuaAPI.usleep(100000)
    end
    ARDOUR.LuaAPI.usleep(500000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    for _ = 1, 50 do
        if not Session:transport_rolling() then break end
        ARDOUR.LuaAPI.usleep(100000)
    end
    ARDOUR.LuaAPI.usleep(1000000)
    Session:disable_record(false, false)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    say("stopped", "regions", track:playlist():region_list():size())

    if export then
        local exporter = Session:simple_export()
        exporter:set_name("take")
        exporter:set_folder(dir .. "/out")
        exporter:set_range(0, 3 * rate)
        assert(exporter:set_preset(exportPreset), "export preset not found: " .. exportPreset)
        say("exported", exporter:run_export())
    end

    Session:save_state("", false, false, false, false, false)
    say("saved")
end

work()
collectgarbage()
collectgarbage()
close_session()
say("closed")
