"""What KESTREL's end-to-end tests and benchmarks share, all on 127.0.0.1:

  rfb              field packers, ServerInit, updates, rectangles of every
                   encoding the viewer draws (a Hextile encoder among them),
                   client message sizes, listening sockets at ports the
                   viewer's prompt takes
  proxy            a recording proxy between a viewer and a server, and
  session_parse    its parsers of both directions: what was asked, what came,
                   the encodings of the server's rectangles, their bytes
  scripted_server  a scripted RFB 3.3 server playing one session
  viewer           the kestrel executable run headless as a person would
  window           the kestrel executable in a real window, driven with xdotool
  processes        groups of started processes, ended by process id;
                   peak memory and CPU time of a process
  scratch          folders removed when the test process ends
  xservers         real X and VNC servers, checked to listen on 127.0.0.1 only;
                   known desktops on them and a watch on the keys that arrive
  xcursor          the cursor an X display shows, read with XFixes
  palette          the default 16 colours as the snapshots write them
  pngread, xwdfile the picture formats of the snapshots and of xwd/xwud

Tests and scripts put this folder (tests/pylib) on PYTHONPATH."""
