"""Incremental parsers of both directions of an RFB session, for the
recording proxy: each is a generator that yields how many bytes it needs next,
and notes in a Session what the client chose, when requests, key events and
updates passed, and which encodings the server's rectangles came in."""
import collections
import struct

from kestrel_testkit import rfb

# Encoding numbers as the server parser counts them.
RAW, COPYRECT, RRE, HEXTILE, ZLIB, TIGHT, ZRLE = 0, 1, 2, 5, 6, 7, 16
DESKTOP_SIZE, LAST_RECT, EXTENDED_DESKTOP_SIZE = -223, -224, -308
ENCODING_NAMES = {RAW: "Raw", COPYRECT: "CopyRect", RRE: "RRE", HEXTILE: "Hextile",
                  ZLIB: "Zlib", TIGHT: "Tight", ZRLE: "ZRLE", DESKTOP_SIZE: "DesktopSize",
                  LAST_RECT: "LastRect", EXTENDED_DESKTOP_SIZE: "ExtendedDesktopSize"}


class Feeder:
    """Drives a parser written as a generator that yields how many bytes it
    needs next and is sent exactly that many. feed() returns once the bytes
    given are used up or the parser has finished; `session.now` is the time
    the bytes being parsed arrived."""

    def __init__(self, generator, session):
        self.generator = generator
        self.session = session
        self.buffer = bytearray()
        self.need = next(generator)
        self.done = False

    def feed(self, data, arrived):
        if self.done:
            return
        self.session.now = arrived
        self.buffer += data
        while len(self.buffer) >= self.need:
            chunk = bytes(self.buffer[:self.need])
            del self.buffer[:self.need]
            try:
                self.need = self.generator.send(chunk)
            except StopIteration:
                self.done = True
                return
            except ValueError as e:
                # Bytes the parser does not follow: it stops, noting why,
                # while the proxy goes on forwarding them.
                self.session.error = e
                self.done = True
                return


class Session:
    """What both parsers learn of one session. The proxy feeds both
    directions from one thread, each chunk as it arrives, so a parser may
    rely on what the other direction has said before the bytes it is parsing
    were sent (a server answers only after the client has spoken)."""

    def __init__(self):
        self.now = 0.0
        self.connected = None        # when the proxy accepted the client
        self.version = None          # the client's version, e.g. (3, 3)
        self.security = None         # the security type in force
        self.bpp = None
        self.width = self.height = None
        self.encodings = []
        self.requests = 0            # FramebufferUpdateRequests, incremental or not
        self.incremental_requests = 0
        self.request_times = []
        self.incremental_request_times = []
        # The areas of the non-incremental requests, (x, y, width, height),
        # and when the server's rectangles had covered the whole of one:
        # (time, how many such requests had come by then).
        self.asked_afresh = []
        self.answered_whole = []
        self.key_events = []         # (time, down, keysym)
        self.updates = []            # (time its last byte arrived, rectangles, pixels)
        self.first_whole_picture = None
        self.client_bytes = 0
        self.server_bytes = 0
        # Rectangles by encoding number, pseudo-encodings included, and the
        # desktop sizes the server announced after ServerInit.
        self.rectangles = collections.Counter()
        self.resizes = []            # (width, height)
        # Cut texts each way: (time, extended, the bytes after the length).
        self.client_cut_texts = []
        self.server_cut_texts = []
        # ExtendedDesktopSize rectangles: (reason, status, width, height,
        # (id, flags) of the first screen or None), and the client's
        # SetDesktopSize requests: (width, height, screens).
        self.layouts = []
        self.layout_times = []       # when each of them arrived
        self.desktop_size_requests = []
        self.error = None

    def handled_since(self, moment):
        """Whether the viewer has shown it handled what came before `moment`
        (time.monotonic()): under /ENCODINGS, with one request outstanding,
        it asks again incrementally only once an update has ended, and the
        server sends an update only when asked, so an incremental request
        after `moment` follows every update that had come by then."""
        return any(t > moment for t in self.incremental_request_times)

    def fresh_picture_time(self):
        """When the area the viewer last asked for afresh had come whole;
        None before."""
        if self.answered_whole and self.answered_whole[-1][1] == len(self.asked_afresh):
            return self.answered_whole[-1][0]
        return None

    def picture_handled(self):
        """Whether the area the viewer last asked for afresh has come whole
        and the viewer has handled it (see handled_since)."""
        answered = self.fresh_picture_time()
        return answered is not None and self.handled_since(answered)

    def encodings_seen(self):
        """The names of the encodings the server's rectangles came in."""
        return {ENCODING_NAMES.get(e, str(e)) for e in self.rectangles}


def client_parser(session):
    """Client to server."""
    version = yield 12
    session.version = (int(version[4:7]), int(version[8:11]))
    if session.version >= (3, 7):
        session.security = (yield 1)[0]
    yield 1  # ClientInit
    while True:
        kind = (yield 1)[0]
        if kind == 0:  # SetPixelFormat
            body = yield 19
            session.bpp = body[3]
        elif kind == 2:  # SetEncodings
            header = yield 3
            count = struct.unpack(">H", header[1:3])[0]
            body = yield 4 * count
            session.encodings = list(struct.unpack(">%di" % count, body))
        elif kind == 3:  # FramebufferUpdateRequest
            body = yield 9
            session.requests += 1
            session.request_times.append(session.now)
            if body[0]:
                session.incremental_requests += 1
                session.incremental_request_times.append(session.now)
            else:
                session.asked_afresh.append(struct.unpack(">HHHH", body[1:9]))
        elif kind == 4:  # KeyEvent
            body = yield 7
            session.key_events.append((session.now, body[0], struct.unpack(">I", body[3:7])[0]))
        elif kind == 5:  # PointerEvent
            yield 5
        elif kind == 251:  # SetDesktopSize
            header = yield 7
            body = header + ((yield 16 * header[5]) if header[5] else b"")
            session.desktop_size_requests.append(rfb.parse_set_desktop_size(body))
        elif kind == 6:  # ClientCutText; a negative length is the extended form
            session.client_cut_texts.append((yield from cut_text(session)))
        else:
            raise ValueError("client message type %d not understood" % kind)


class Coverage:
    """Which pixels of the framebuffer the updates have covered so far."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [bytearray(width) for _ in range(height)]
        self.left = width * height

    def cover(self, x, y, w, h):
        for row in range(max(y, 0), min(y + h, self.height)):
            line = self.rows[row]
            a, b = max(x, 0), min(x + w, self.width)
            if a < b:
                self.left -= b - a - sum(line[a:b])
                line[a:b] = b"\x01" * (b - a)


def server_parser(session):
    """Server to client. Each branch on what the client chose is taken only
    once a byte sent after the client's choice has arrived."""
    yield 12  # the server's version
    first = yield 1
    if session.version >= (3, 7):
        count = first[0]
        if count == 0:
            raise ValueError("the server refused the connection")
        yield count
        after = yield 1
        if session.security == 16:
            yield from tight_security(after)
            after = yield 1
        elif session.security != 1:
            raise ValueError("security type %d not supported by the proxy" % session.security)
        if session.version >= (3, 8) or session.security == 16:
            result = after + (yield 3)
            if struct.unpack(">I", result)[0] != 0:
                raise ValueError("security failed")
            init = yield 24
        else:
            init = after + (yield 23)
    else:
        session.security = struct.unpack(">I", first + (yield 3))[0]
        if session.security != 1:
            raise ValueError("security type %d not supported by the proxy" % session.security)
        init = yield 24
    session.width, session.height = struct.unpack(">HH", init[:4])
    if session.bpp is None:
        session.bpp = init[4]
    name_length = struct.unpack(">I", init[20:24])[0]
    if name_length:
        yield name_length
    if session.security == 16:
        header = yield 8
        server_msgs, client_msgs, encodings = struct.unpack(">HHH", header[:6])
        if server_msgs + client_msgs + encodings:
            yield 16 * (server_msgs + client_msgs + encodings)
    coverage = Coverage(session.width, session.height)
    # The latest area asked for afresh, from the first update that began
    # after the request, and what has covered it since.
    asked_count, asked, answer = 0, None, None
    while True:
        kind = (yield 1)[0]
        if kind == 0:
            header = yield 3
            count = struct.unpack(">H", header[1:3])[0]
            picture = 0
            if len(session.asked_afresh) != asked_count:
                asked_count, asked = len(session.asked_afresh), session.asked_afresh[-1]
                answer = Coverage(asked[2], asked[3])
            for _ in range(count):
                x, y, w, h, encoding = struct.unpack(">HHHHi", (yield 12))
                session.rectangles[encoding] += 1
                if encoding == LAST_RECT:
                    break
                pixel_bytes = session.bpp // 8
                if encoding == RAW:
                    if w * h:
                        yield w * h * pixel_bytes
                elif encoding == COPYRECT:
                    yield 4
                elif encoding == RRE:
                    head = yield 4 + pixel_bytes
                    n = struct.unpack(">I", head[:4])[0]
                    if n:
                        yield n * (pixel_bytes + 8)
                elif encoding == HEXTILE:
                    yield from hextile(w, h, pixel_bytes)
                elif encoding in (ZLIB, ZRLE):
                    length = struct.unpack(">I", (yield 4))[0]
                    if length:
                        yield length
                elif encoding == -239:  # RichCursor
                    if w * h:
                        yield w * h * pixel_bytes + (w + 7) // 8 * h
                    continue
                elif encoding == -240:  # XCursor
                    if w * h:
                        yield 6 + 2 * ((w + 7) // 8 * h)
                    continue
                elif encoding in (DESKTOP_SIZE, EXTENDED_DESKTOP_SIZE):
                    if encoding == EXTENDED_DESKTOP_SIZE:
                        screens = (yield 4)[0]
                        first = None
                        if screens:
                            data = yield 16 * screens
                            screen_id, flags = struct.unpack(">I8xI", data[:16])
                            first = (screen_id, flags)
                        session.layouts.append((x, y, w, h, first))
                        session.layout_times.append(session.now)
                    if (session.width, session.height) != (w, h):
                        session.width, session.height = w, h
                        session.resizes.append((w, h))
                        coverage = Coverage(w, h)
                    continue
                elif encoding == -232:  # PointerPos
                    continue
                else:
                    raise ValueError("encoding %d not understood by the proxy" % encoding)
                coverage.cover(x, y, w, h)
                if answer is not None:
                    answer.cover(x - asked[0], y - asked[1], w, h)
                picture += w * h
            session.updates.append((session.now, count, picture))
            if answer is not None and answer.left == 0:
                session.answered_whole.append((session.now, asked_count))
                answer = None
            if session.first_whole_picture is None and coverage.left == 0:
                session.first_whole_picture = session.now
        elif kind == 1:
            header = yield 5
            entries = struct.unpack(">H", header[3:5])[0]
            if entries:
                yield 6 * entries
        elif kind == 2:
            pass
        elif kind == 3:
            session.server_cut_texts.append((yield from cut_text(session)))
        else:
            raise ValueError("server message type %d not understood" % kind)


def cut_text(session):
    """A cut text after its type byte: (time, whether extended, the bytes
    after the length field). The extended form's length field is minus the
    size of what follows it."""
    header = yield 7
    length = struct.unpack(">i", header[3:7])[0]
    body = (yield abs(length)) if length else b""
    return session.now, length < 0, body


def hextile(width, height, pixel_bytes):
    """The tiles of a Hextile rectangle, 16 x 16 from the top left."""
    for ty in range(0, height, 16):
        for tx in range(0, width, 16):
            tw, th = min(16, width - tx), min(16, height - ty)
            sub = (yield 1)[0]
            if sub & 1:  # Raw
                yield tw * th * pixel_bytes
                continue
            head = (pixel_bytes if sub & 2 else 0) + (pixel_bytes if sub & 4 else 0)
            if sub & 8:
                head += 1
            if head:
                fields = yield head
                if sub & 8:
                    n = fields[-1]
                    if n:
                        yield n * (2 + (pixel_bytes if sub & 16 else 0))


def tight_security(first):
    """The tight security type: no tunnels and no authentication offered is
    all the proxy follows."""
    tunnels = struct.unpack(">I", first + (yield 3))[0]
    if tunnels:
        raise ValueError("tight tunnelling not supported by the proxy")
    auths = struct.unpack(">I", (yield 4))[0]
    if auths:
        raise ValueError("tight authentication not supported by the proxy")
