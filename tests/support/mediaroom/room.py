#!/usr/bin/python3
"""A small media room for tests: the media-room service's signalling over a
WebSocket on 127.0.0.1, a WebRTC peer (aiortc) per participant and
direction, and each participant's published audio and video relayed to the
others. Up to sixteen participants; nothing here is meant for a real call.

It prints {"port": N} on its first line, then answers one JSON line per
command read from stdin:
  participants ROOM   who is in ROOM, in joining order, with their tracks
  remove-room ROOM    every participant of ROOM hears "room deleted"
  drop ROOM IDENTITY  the signalling connection of that client's session
                      breaks off (no leave); the client's resume is
                      answered "start over"
  add ROOM IDENTITY [mic] [camera] [screen] [muted] [speaking]
      [colour=RRGGBB] [size=WxH] [fps=N]
                      a participant that lives in the room process joins
                      and publishes what it is asked: a microphone (a tone
                      while speaking, silence otherwise; implied by muted
                      and speaking), a camera and a screen share of one
                      colour; answers its colour
  remove ROOM IDENTITY        that participant leaves
  speak ROOM IDENTITY on|off  its microphone sends the tone or silence
  mute ROOM IDENTITY on|off   its microphone publication is muted or not
It ends when stdin closes (its parent went) or on "quit".
"""

import argparse
import asyncio
import base64
import ctypes
import fractions
import hashlib
import hmac
import importlib
import json
import logging
import math
import os
import secrets
import signal
import subprocess
import sys
import tempfile
import time
from http import HTTPStatus
from urllib.parse import parse_qs, urlparse

from aiortc import MediaStreamTrack, RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc import RTCRtpSender
from aiortc import codecs as aiortc_codecs
from aiortc import rtcrtpreceiver as aiortc_receiver
from aiortc.codecs import get_capabilities
from aiortc.contrib.media import MediaRelay
from aiortc.mediastreams import MediaStreamError
from aiortc.sdp import candidate_from_sdp
import av
import numpy
import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SECRET = "kestrano-test-room-secret"
SPEAKING_LEVEL = 0.01  # RMS of full scale; about -40 dBFS
SPEAKER_TICK = 0.2
MAX_PARTICIPANTS = 16
VIDEO_TIME_BASE = fractions.Fraction(1, 90000)
KEYFRAME_INTERVAL = 0.5  # at most one key frame request a track in that time
log = logging.getLogger("room")


def load_messages():
    """Compiles the signalling messages with the system's protoc, so the
    generated module always matches the installed protobuf runtime."""
    with tempfile.TemporaryDirectory(prefix="mediaroom-") as out:
        subprocess.run(
            ["protoc", f"-I{HERE}", f"--python_out={out}", os.path.join(HERE, "room_signal.proto")],
            check=True,
        )
        sys.path.insert(0, out)
        sys.dont_write_bytecode = True
        try:
            return importlib.import_module("room_signal_pb2")
        finally:
            sys.path.remove(out)


pb = load_messages()


def unique_extension_ids():
    """This aiortc gives audio level and send time the same header extension
    id; on one bundled transport a receiver then reads one as the other.
    Offers made here number them apart."""
    for extension in aiortc_codecs.HEADER_EXTENSIONS["video"]:
        if extension.uri.endswith("abs-send-time"):
            extension.id = 3


unique_extension_ids()


class ForwardingDecoder:
    """Hands a VP8 picture on still encoded: the room relays pictures without
    decoding them and encoding them again for each subscriber."""

    def decode(self, encoded_frame):
        packet = av.Packet(encoded_frame.data)
        packet.pts = encoded_frame.timestamp
        packet.time_base = VIDEO_TIME_BASE
        return [packet]


def forward_vp8_encoded():
    plain_decoder = aiortc_receiver.get_decoder
    plain_keyframe = RTCRtpSender._send_keyframe

    def decoder(codec):
        return ForwardingDecoder() if codec.mimeType.lower() == "video/vp8" else plain_decoder(codec)

    def keyframe(sender):
        # A subscriber that needs a key frame gets it from the publisher.
        plain_keyframe(sender)
        hook = getattr(sender, "keyframe_hook", None)
        if hook is not None:
            hook()

    aiortc_receiver.get_decoder = decoder
    RTCRtpSender._send_keyframe = keyframe


forward_vp8_encoded()


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def verify_token(token, secret):
    """The claims of an HS256 token signed with `secret`, or None."""
    try:
        header, payload, signature = token.split(".")
        expected = hmac.new(secret.encode(), f"{header}.{payload}".encode(), hashlib.sha256).digest()
        if not hmac.compare_digest(expected, b64url_decode(signature)):
            return None
        claims = json.loads(b64url_decode(payload))
    except (ValueError, json.JSONDecodeError):
        return None
    video = claims.get("video") or {}
    if not claims.get("sub") or not video.get("room") or not video.get("roomJoin"):
        return None
    if claims.get("exp") and claims["exp"] < time.time():
        return None
    return claims


def new_sid(prefix):
    return prefix + secrets.token_hex(6)


class Section:
    """One media section of a publisher's offer: its kind ("audio", "video"
    or "application"), the track id of its msid (None without one) and
    whether it sends."""

    def __init__(self, kind, track_id, sends):
        self.kind = kind
        self.track_id = track_id
        self.sends = sends


def sdp_sections(sdp):
    """mid -> Section for each media section of an offer. aiortc makes up a
    track id when the stream id is "-", so the room reads the offer's own."""
    sections = {}
    for section in sdp.split("\nm=")[1:]:
        lines = [line.strip() for line in section.splitlines()]
        words = lines[0].split()
        kind = words[0] if words else ""
        port = words[1] if len(words) > 1 else "0"
        direction, mid, track_id = "sendrecv", None, None
        for line in lines:
            if line in ("a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"):
                direction = line[2:]
            elif line.startswith("a=mid:"):
                mid = line[len("a=mid:"):]
            elif line.startswith("a=msid:"):
                parts = line[len("a=msid:"):].split()
                if len(parts) > 1:
                    track_id = parts[1]
        if mid is not None:
            sections[mid] = Section(kind, track_id, port != "0" and direction in ("sendrecv", "sendonly"))
    return sections


class PublishedTrack:
    def __init__(self, request):
        self.info = pb.Track(
            sid=new_sid("TR_"),
            type=request.type,
            name=request.name,
            muted=request.muted,
            width=request.width,
            height=request.height,
            source=request.source,
            stream=request.stream,
        )
        self.cid = request.cid
        self.source = None  # the incoming track once media is negotiated
        self.mid = None  # its section in the publisher's offers
        self.keyframe_at = 0.0
        self.relay = MediaRelay()
        self.frames = 0
        self.level = 0.0
        self.peak = 0.0
        self.level_at = 0.0
        self.drain = None


class Member:
    def __init__(self, room, identity, name, ws):
        self.room = room
        self.identity = identity
        self.name = name
        self.ws = ws
        self.sid = new_sid("PA_")
        self.joined_at = int(time.time())
        self.version = 1
        self.tracks = {}  # track sid -> PublishedTrack, in publishing order
        self.publisher = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.subscriber = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.forwarded = {}  # publisher's track sid -> our subscriber's sender
        self.to_forward = {}  # publisher's track sid -> (publisher, track) for the next offer
        self.offer_id = 0
        self.sub_dirty = False
        self.negotiation = None  # the one task that offers the subscriber
        self.sub_answer = None  # resolved when the outstanding offer is answered
        self.pub_lock = asyncio.Lock()
        self.offered = {}  # the publisher's last offer, by mid
        self.pending_candidates = {pb.PUBLISHER: [], pb.SUBSCRIBER: []}
        self.gone = False
        self.publisher.on("track", self.on_track)

    def info(self, state=pb.Participant.ACTIVE):
        return pb.Participant(
            sid=self.sid,
            identity=self.identity,
            name=self.name,
            state=state,
            tracks=[t.info for t in self.tracks.values()],
            joined_at=self.joined_at,
            version=self.version,
            permission=pb.Permission(can_subscribe=True, can_publish=True, can_publish_data=True),
            is_publisher=bool(self.tracks),
        )

    def changed(self):
        self.version += 1
        self.room.broadcast(pb.Response(update=pb.ParticipantsChanged(participants=[self.info()])), self)

    async def send(self, response):
        if self.gone:
            return
        try:
            await self.ws.send(response.SerializeToString())
        except websockets.ConnectionClosed:
            pass

    # --- publishing ---

    def on_track(self, track):
        mid = next((t.mid for t in self.publisher.getTransceivers() if t.receiver.track is track), None)
        section = self.offered.get(mid)
        track_id = section.track_id if section else None
        published = next((t for t in self.tracks.values() if t.cid == track_id and t.source is None), None)
        if published is None:
            kind = pb.AUDIO if track.kind == "audio" else pb.VIDEO
            published = next(
                (t for t in self.tracks.values() if t.source is None and t.info.type == kind), None
            )
        if published is None:
            log.warning("%s: media without a published track (%s)", self.identity, track.id)
            return
        published.source = track
        published.mid = mid
        published.drain = asyncio.ensure_future(self.drain(published))
        for other in self.room.others(self):
            other.forward(self, published)

    async def drain(self, published):
        """Reads every frame of an incoming track, so the receive queue never
        grows and the audio level is known even with nobody subscribed."""
        monitor = published.relay.subscribe(published.source, buffered=False)
        try:
            while True:
                frame = await monitor.recv()
                published.frames += 1
                if published.info.type == pb.AUDIO:
                    samples = frame.to_ndarray().astype("float64") / 32768.0
                    published.level = float((samples**2).mean() ** 0.5) if samples.size else 0.0
                    published.peak = max(published.peak, published.level)
                    published.level_at = time.monotonic()
        except (MediaStreamError, asyncio.CancelledError):
            pass

    def request_keyframe(self, published):
        now = time.monotonic()
        if published.mid is None or now - published.keyframe_at < KEYFRAME_INTERVAL:
            return
        published.keyframe_at = now
        for transceiver in self.publisher.getTransceivers():
            if transceiver.mid == published.mid:
                for source in transceiver.receiver.getSynchronizationSources():
                    asyncio.ensure_future(transceiver.receiver._send_rtcp_pli(source.source))

    def speaking_level(self):
        now = time.monotonic()
        levels = [
            t.level
            for t in self.tracks.values()
            if t.info.type == pb.AUDIO and not t.info.muted and now - t.level_at < 0.5
        ]
        return max(levels, default=0.0)

    async def on_add_track(self, request):
        published = PublishedTrack(request)
        self.tracks[published.info.sid] = published
        await self.send(pb.Response(track_published=pb.TrackPublished(cid=request.cid, track=published.info)))
        self.changed()

    async def on_offer(self, offer):
        async with self.pub_lock:
            earlier, self.offered = self.offered, sdp_sections(offer.sdp)
            self.bind_offered()
            withdrawn = self.withdrawn_before_offered(earlier)
            await self.publisher.setRemoteDescription(RTCSessionDescription(sdp=offer.sdp, type="offer"))
            await self.flush_candidates(pb.PUBLISHER)
            answer = await self.publisher.createAnswer()
            await self.publisher.setLocalDescription(answer)
            await self.send(
                pb.Response(
                    answer=pb.Description(type="answer", sdp=self.publisher.localDescription.sdp, id=offer.id)
                )
            )
        self.unpublish(withdrawn + self.unsent())

    def bind_offered(self):
        """Ties each published track to the section the offer sends it in,
        before any media arrives: a track taken back before its media
        reached the room is known by its section all the same."""
        for published in self.tracks.values():
            if published.mid is None:
                published.mid = next(
                    (mid for mid, s in self.offered.items() if s.sends and s.track_id == published.cid), None
                )

    def withdrawn_before_offered(self, earlier):
        """A track stopped before the publisher's first offer for it comes
        as a new section that sends nothing and names no track: it takes
        back a published track of its kind that no section was ever tied to.
        The first offer's receiving sections are the client's own, not
        withdrawals."""
        withdrawn = []
        if not earlier:
            return withdrawn
        for mid, section in self.offered.items():
            if mid in earlier or section.sends or section.track_id is not None:
                continue
            kind = {"audio": pb.AUDIO, "video": pb.VIDEO}.get(section.kind)
            published = next(
                (
                    t
                    for t in self.tracks.values()
                    if t.mid is None and t.info.type == kind and t not in withdrawn
                ),
                None,
            )
            if published is not None:
                withdrawn.append(published)
        return withdrawn

    def unsent(self):
        """Tracks whose section the publisher no longer sends in, whether or
        not their media ever arrived."""
        return [
            t
            for t in self.tracks.values()
            if t.mid is not None and not (self.offered.get(t.mid) and self.offered[t.mid].sends)
        ]

    def unpublish(self, gone):
        for published in gone:
            del self.tracks[published.info.sid]
            if published.drain:
                published.drain.cancel()
            for other in self.room.others(self):
                other.unforward(published.info.sid)
        if gone:
            self.changed()

    async def on_mute(self, request):
        published = self.tracks.get(request.sid)
        if published is None or published.info.muted == request.muted:
            return
        published.info.muted = request.muted
        self.changed()

    # --- subscribing ---

    def forward(self, publisher, published):
        sid = published.info.sid
        if sid in self.forwarded or sid in self.to_forward or self.gone:
            return
        self.to_forward[sid] = (publisher, published)
        self.negotiate()

    def unforward(self, track_sid):
        if self.to_forward.pop(track_sid, None) is not None:
            return  # never offered: nothing to take back
        sender = self.forwarded.pop(track_sid, None)
        if sender is None or self.gone:
            return
        # This aiortc has no removeTrack: the section stays where it is,
        # inactive, so later offers keep the order of the earlier ones.
        sender.replaceTrack(None)
        for transceiver in self.subscriber.getTransceivers():
            if transceiver.sender is sender:
                transceiver.direction = "inactive"
        self.negotiate()

    def add_forwarded(self):
        """Gives each track waiting to be forwarded a section of its own at
        the end. A sender whose track ended never sends again in this
        aiortc, so a section of a track that went is not reused."""
        waiting, self.to_forward = self.to_forward, {}
        for sid, (publisher, published) in waiting.items():
            if publisher not in self.room.members or published.source is None:
                continue
            proxy = published.relay.subscribe(published.source, buffered=False)
            # The client finds the publication from the stream id
            # "<participant sid>|<track sid>" and the track id.
            proxy._id = sid
            transceiver = self.subscriber.addTransceiver(proxy, direction="sendrecv")
            sender = transceiver.sender
            sender._stream_id = f"{publisher.sid}|{sid}"
            sender._track_id = sid
            if published.info.type == pb.VIDEO:
                # Pictures go on as they came (VP8), so the subscriber is offered VP8 alone.
                transceiver.setCodecPreferences(
                    [c for c in get_capabilities("video").codecs if c.mimeType.lower() in ("video/vp8", "video/rtx")]
                )
                sender.keyframe_hook = lambda publisher=publisher, published=published: publisher.request_keyframe(
                    published
                )
                publisher.request_keyframe(published)
            self.forwarded[sid] = sender

    def negotiate(self):
        """Asks for a subscriber offer. One offer is out at a time: what
        changes while it is out goes into the next one."""
        self.sub_dirty = True
        if self.negotiation is None or self.negotiation.done():
            self.negotiation = asyncio.ensure_future(self.offer_subscriber())

    async def offer_subscriber(self):
        while self.sub_dirty and not self.gone:
            self.sub_dirty = False
            # New sections are made only here, right before the offer that
            # carries them: a transceiver without a mid while an answer is
            # applied would be taken by this aiortc for a section of the
            # same kind, and its track would never be offered.
            self.add_forwarded()
            offer = await self.subscriber.createOffer()
            await self.subscriber.setLocalDescription(offer)
            self.offer_id += 1
            self.sub_answer = asyncio.get_running_loop().create_future()
            mids = {
                t.mid: t.sender.track.id
                for t in self.subscriber.getTransceivers()
                if t.mid is not None and t.sender.track is not None
            }
            await self.send(
                pb.Response(
                    offer=pb.Description(
                        type="offer",
                        sdp=self.subscriber.localDescription.sdp,
                        id=self.offer_id,
                        mid_to_track_id=mids,
                    )
                )
            )
            # A slow client answers late: a new offer before its answer
            # would cross it, so the next one waits for it however long.
            while not self.sub_answer.done():
                try:
                    await asyncio.wait_for(asyncio.shield(self.sub_answer), 10)
                except asyncio.TimeoutError:
                    log.warning("%s: still no answer to the subscriber offer", self.identity)
            self.sub_answer = None

    async def on_answer(self, answer):
        outstanding = self.sub_answer
        if outstanding is None or outstanding.done() or answer.id not in (0, self.offer_id):
            return
        try:
            await self.subscriber.setRemoteDescription(RTCSessionDescription(sdp=answer.sdp, type="answer"))
        except Exception as error:  # noqa: BLE001 - aiortc refuses with several kinds
            # An answer that does not fit the offer: offer again rather than
            # leave the subscriber without what was added since.
            log.warning("%s: subscriber answer refused (%s); offering again", self.identity, error)
            self.sub_dirty = True
        else:
            await self.flush_candidates(pb.SUBSCRIBER)
        if not outstanding.done():
            outstanding.set_result(None)

    # --- candidates ---

    async def on_trickle(self, trickle):
        self.pending_candidates[trickle.target].append(trickle.candidate_init)
        await self.flush_candidates(trickle.target)

    async def flush_candidates(self, target):
        pc = self.publisher if target == pb.PUBLISHER else self.subscriber
        if pc.remoteDescription is None:
            return
        pending, self.pending_candidates[target] = self.pending_candidates[target], []
        for text in pending:
            try:
                init = json.loads(text)
                line = init.get("candidate", "")
                if not line:
                    continue
                candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
                candidate.sdpMid = init.get("sdpMid")
                candidate.sdpMLineIndex = init.get("sdpMLineIndex")
                await pc.addIceCandidate(candidate)
            except (ValueError, AssertionError, AttributeError, IndexError) as error:
                log.warning("%s: candidate %r: %s", self.identity, text, error)

    async def close(self):
        self.gone = True
        if self.sub_answer is not None and not self.sub_answer.done():
            self.sub_answer.set_result(None)
        for published in self.tracks.values():
            if published.drain:
                published.drain.cancel()
        await self.publisher.close()
        await self.subscriber.close()


class Paced(MediaStreamTrack):
    """Frames at a steady rate from the first one read, like a device."""

    def __init__(self, rate):
        super().__init__()
        self.rate = rate
        self.sent = 0
        self.started = None

    async def pace(self):
        if self.started is None:
            self.started = time.monotonic()
        wait = self.started + self.sent / self.rate - time.monotonic()
        if wait > 0:
            await asyncio.sleep(wait)
        self.sent += 1
        return self.sent - 1


class Tone(Paced):
    """A 440 Hz tone in 20 ms frames, or silence while `on` is false."""

    kind = "audio"

    def __init__(self, on=True):
        super().__init__(50)
        self.on = on

    async def recv(self):
        index = await self.pace()
        samples = numpy.zeros((1, 960), "int16")
        if self.on:
            t = (numpy.arange(960) + index * 960) / 48000
            samples[0] = (numpy.sin(2 * math.pi * 440 * t) * 8000).astype("int16")
        frame = av.AudioFrame.from_ndarray(samples, format="s16", layout="mono")
        frame.sample_rate = 48000
        frame.pts = index * 960
        frame.time_base = fractions.Fraction(1, 48000)
        return frame


class Picture(Paced):
    """Frames of one colour (red, green, blue), 160 x 120 at 15 a second
    unless told otherwise."""

    kind = "video"

    def __init__(self, colour, width=160, height=120, fps=15):
        super().__init__(fps)
        image = numpy.zeros((height, width, 3), "uint8")
        image[:, :] = colour
        # Frames are made in the encoders' own format: the relay hands one
        # frame to every subscriber's encoder, each on a thread of its own,
        # and converting one frame on several threads at once crashes in
        # the scaler it keeps.
        self.planes = av.VideoFrame.from_ndarray(image, format="rgb24").reformat(format="yuv420p").to_ndarray()

    async def recv(self):
        index = await self.pace()
        frame = av.VideoFrame.from_ndarray(self.planes, format="yuv420p")
        frame.pts = int(index * 90000 / self.rate)
        frame.time_base = VIDEO_TIME_BASE
        return frame


def colour_of(identity):
    """A strong colour of its own for each identity, far from the tiles'
    dark grey and from the avatars' pastel."""
    digest = hashlib.sha256(identity.encode()).digest()
    bright = 160 + digest[0] % 96
    colour = [bright, digest[1] % 64, digest[2] % 64]
    turn = digest[3] % 3
    return colour[-turn:] + colour[:-turn] if turn else colour


class Visitor(Member):
    """A participant that lives in the room process: it publishes tracks made
    here and subscribes to nothing, so a test can fill a room with many
    participants without a WebRTC peer of their own."""

    def __init__(self, room, identity, options):
        super().__init__(room, identity, "", None)
        self.colour = options.get("colour") or colour_of(identity)
        self.tone = Tone(on=options.get("speaking", False))
        # Without a microphone a participant costs the room no sound to encode.
        if options.get("mic") or options.get("muted") or options.get("speaking"):
            self.add(pb.AUDIO, pb.MICROPHONE, self.tone, muted=options.get("muted", False))
        width, height, fps = options.get("width", 160), options.get("height", 120), options.get("fps", 15)
        if options.get("camera"):
            self.add(pb.VIDEO, pb.CAMERA, Picture(self.colour, width, height, fps), width, height)
        if options.get("screen"):
            self.add(pb.VIDEO, pb.SCREEN_SHARE, Picture(self.colour, width, height, fps), width, height)

    def add(self, kind, source, track, width=0, height=0, muted=False):
        request = pb.AddTrack(
            cid=new_sid("TC_"), type=kind, source=source, width=width, height=height, muted=muted, name=""
        )
        published = PublishedTrack(request)
        published.source = track
        published.drain = asyncio.ensure_future(self.drain(published))
        self.tracks[published.info.sid] = published

    def microphone(self):
        return next((t for t in self.tracks.values() if t.info.source == pb.MICROPHONE), None)

    def set_muted(self, muted):
        published = self.microphone()
        if published is None:
            raise ValueError(f"{self.identity} has no microphone")
        if published.info.muted != muted:
            published.info.muted = muted
            self.changed()

    async def send(self, response):
        pass

    def forward(self, publisher, published):
        pass

    def unforward(self, track_sid):
        pass

    def request_keyframe(self, published):
        pass  # the sender that encodes these frames makes its own

    async def close(self):
        await super().close()
        for published in self.tracks.values():
            published.source.stop()


class Room:
    def __init__(self, server, name):
        self.server = server
        self.name = name
        self.sid = new_sid("RM_")
        self.created = int(time.time())
        self.members = []
        self.speaking = {}
        self.ticker = asyncio.ensure_future(self.tick_speakers())

    def others(self, member):
        return [m for m in self.members if m is not member]

    def broadcast(self, response, sender=None):
        for member in self.others(sender):
            asyncio.ensure_future(member.send(response))

    def info(self):
        return pb.RoomInfo(
            sid=self.sid,
            name=self.name,
            empty_timeout=300,
            max_participants=MAX_PARTICIPANTS,
            creation_time=self.created,
            num_participants=len(self.members),
        )

    async def join(self, member):
        for old in [m for m in self.members if m.identity == member.identity]:
            await self.kick(old, pb.DUPLICATE_IDENTITY)
        self.members.append(member)
        await member.send(
            pb.Response(
                join=pb.Joined(
                    room=self.info(),
                    participant=member.info(pb.Participant.JOINED),
                    other_participants=[m.info() for m in self.others(member)],
                    server_version="1.8.0",
                    subscriber_primary=False,
                    ping_interval=5,
                    ping_timeout=15,
                    server_info=pb.ServerDetails(version="1.8.0", protocol=16, node_id="test-room"),
                )
            )
        )
        self.broadcast(pb.Response(update=pb.ParticipantsChanged(participants=[member.info()])), member)
        if self.speaking:
            # Who speaks already: the ticker only tells of changes.
            await member.send(pb.Response(speakers_changed=pb.SpeakersChanged(speakers=self.speakers())))
        for other in self.others(member):
            for published in other.tracks.values():
                if published.source is not None:
                    member.forward(other, published)

    async def kick(self, member, reason):
        await member.send(
            pb.Response(leave=pb.Leave(can_reconnect=False, reason=reason, action=pb.Leave.DISCONNECT))
        )
        await self.leave(member, reason)
        if member.ws is not None:
            await member.ws.close()

    async def leave(self, member, reason=pb.CLIENT_INITIATED):
        if member not in self.members:
            return
        self.members.remove(member)
        await member.close()
        info = member.info(pb.Participant.DISCONNECTED)
        info.disconnect_reason = reason
        info.version = member.version + 1
        self.broadcast(pb.Response(update=pb.ParticipantsChanged(participants=[info])), member)
        for other in self.members:
            for sid in member.tracks:
                other.unforward(sid)
        self.speaking.pop(member.sid, None)
        if not self.members:
            self.server.drop_room(self)

    async def remove(self):
        # Everyone hears the room end, not the others leaving first.
        members, self.members = self.members, []
        leave = pb.Leave(can_reconnect=False, reason=pb.ROOM_DELETED, action=pb.Leave.DISCONNECT)
        for member in members:
            await member.send(pb.Response(leave=leave))
        self.server.drop_room(self)
        for member in members:
            asyncio.ensure_future(member.close())
            if member.ws is not None:
                asyncio.ensure_future(member.ws.close())

    def speakers(self):
        """Those speaking now, the loudest first."""
        return [
            pb.Speaker(sid=sid, level=min(1.0, level * 10), active=True)
            for sid, level in sorted(self.speaking.items(), key=lambda item: -item[1])
        ]

    async def tick_speakers(self):
        """Speaking from the audio level, sent when someone starts or stops."""
        while True:
            await asyncio.sleep(SPEAKER_TICK)
            speakers = []
            now = {}
            for member in self.members:
                level = member.speaking_level()
                if level >= SPEAKING_LEVEL:
                    now[member.sid] = level
            if set(now) == set(self.speaking):
                continue
            for sid in self.speaking:
                if sid not in now:
                    speakers.append(pb.Speaker(sid=sid, level=0.0, active=False))
            self.speaking = now
            speakers += self.speakers()
            self.broadcast(pb.Response(speakers_changed=pb.SpeakersChanged(speakers=speakers)))

    def describe(self):
        return [
            {
                "identity": m.identity,
                "sid": m.sid,
                "tracks": [
                    {
                        "sid": t.info.sid,
                        "kind": "audio" if t.info.type == pb.AUDIO else "video",
                        "source": pb.TrackSource.Name(t.info.source).lower(),
                        "muted": t.info.muted,
                        "frames": t.frames,
                        "level": round(t.level, 4),
                        "peak": round(t.peak, 4),
                    }
                    for t in m.tracks.values()
                ],
            }
            for m in self.members
        ]


class RoomServer:
    def __init__(self, secret):
        self.secret = secret
        self.rooms = {}

    def room(self, name):
        if name not in self.rooms:
            self.rooms[name] = Room(self, name)
        return self.rooms[name]

    def drop_room(self, room):
        if self.rooms.get(room.name) is room:
            del self.rooms[room.name]
            room.ticker.cancel()

    def token_of(self, path, headers):
        auth = headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            return auth[len("Bearer "):]
        return parse_qs(urlparse(path).query).get("access_token", [""])[0]

    async def check_request(self, path, headers):
        """Refuses what the room does not serve before the WebSocket opens."""
        route = urlparse(path).path.rstrip("/")
        if route.endswith("/v1") or route.endswith("/v1/validate"):
            # The single-connection signalling is not served: the client
            # falls back to one connection per direction on a 404.
            return HTTPStatus.NOT_FOUND, [], b"not found\n"
        if route not in ("/rtc", "/rtc/validate"):
            return HTTPStatus.NOT_FOUND, [], b"not found\n"
        if verify_token(self.token_of(path, headers), self.secret) is None:
            return HTTPStatus.UNAUTHORIZED, [], b"invalid token\n"
        if route == "/rtc/validate":
            return HTTPStatus.OK, [], b"success\n"
        return None

    async def serve(self, ws):
        claims = verify_token(self.token_of(ws.path, ws.request_headers), self.secret)
        query = parse_qs(urlparse(ws.path).query)
        if query.get("reconnect", ["0"])[0] == "1":
            # Sessions are not resumed: the client is told to start over
            # with a new join, as the room service tells a client whose
            # session it no longer keeps. (A leave that says "disconnect"
            # would end the client's call instead of its own reconnection.)
            leave = pb.Leave(can_reconnect=True, reason=pb.STATE_MISMATCH, action=pb.Leave.RECONNECT)
            await ws.send(pb.Response(leave=leave).SerializeToString())
            return
        room = self.room(claims["video"]["room"])
        member = Member(room, claims["sub"], claims.get("name", ""), ws)
        await room.join(member)
        try:
            async for data in ws:
                if isinstance(data, str):
                    continue
                request = pb.Request()
                try:
                    request.ParseFromString(data)
                except Exception:  # noqa: BLE001 - a bad frame is logged, not fatal
                    log.warning("%s: unreadable frame", member.identity)
                    continue
                try:
                    if not await self.handle(member, request):
                        break
                except Exception:  # noqa: BLE001 - one bad request must not end the session
                    log.exception("%s: %s failed", member.identity, request.WhichOneof("message"))
        except websockets.ConnectionClosed:
            pass
        finally:
            await room.leave(member)

    async def handle(self, member, request):
        kind = request.WhichOneof("message")
        if kind == "offer":
            await member.on_offer(request.offer)
        elif kind == "answer":
            await member.on_answer(request.answer)
        elif kind == "trickle":
            await member.on_trickle(request.trickle)
        elif kind == "add_track":
            await member.on_add_track(request.add_track)
        elif kind == "mute":
            await member.on_mute(request.mute)
        elif kind == "ping":
            await member.send(pb.Response(pong=int(time.time() * 1000)))
        elif kind == "ping_req":
            pong = pb.Pong(last_ping_timestamp=request.ping_req.timestamp, timestamp=int(time.time() * 1000))
            await member.send(pb.Response(pong_resp=pong))
        elif kind == "leave":
            return False
        return True

    async def command(self, line):
        words = line.split()
        if not words:
            return None
        if words[0] == "participants" and len(words) == 2:
            room = self.rooms.get(words[1])
            return {"participants": room.describe() if room else []}
        if words[0] == "remove-room" and len(words) == 2:
            room = self.rooms.get(words[1])
            if room:
                await room.remove()
            return {"ok": room is not None}
        if words[0] == "drop" and len(words) == 3:
            room = self.rooms.get(words[1])
            member = next((m for m in room.members if m.identity == words[2] and m.ws), None) if room else None
            if member is not None:
                # Gone as a lost connection goes: no close, no leave.
                member.ws.transport.abort()
            return {"ok": member is not None}
        if words[0] in ("add", "remove", "speak", "mute") and len(words) >= 3:
            return await self.visitor_command(words)
        return {"error": f"unknown command: {line.strip()}"}

    async def visitor_command(self, words):
        action, name, identity, flags = words[0], words[1], words[2], words[3:]
        if action == "add":
            room = self.room(name)
            visitor = Visitor(room, identity, visitor_options(flags))
            await room.join(visitor)
            for other in room.others(visitor):
                for published in visitor.tracks.values():
                    other.forward(visitor, published)
            return {"ok": True, "colour": "%02x%02x%02x" % tuple(visitor.colour)}
        room = self.rooms.get(name)
        visitor = next((m for m in room.members if m.identity == identity), None) if room else None
        if not isinstance(visitor, Visitor):
            return {"ok": False, "error": f"no such participant here: {identity}"}
        if action == "remove":
            await room.leave(visitor)
        elif action == "speak":
            if visitor.microphone() is None:
                raise ValueError(f"{identity} has no microphone")
            visitor.tone.on = flags == ["on"]
        elif action == "mute":
            visitor.set_muted(flags == ["on"])
        return {"ok": True}


def visitor_options(flags):
    options = {}
    for flag in flags:
        key, _, value = flag.partition("=")
        if key == "colour" and len(value) == 6:
            options["colour"] = [int(value[i : i + 2], 16) for i in (0, 2, 4)]
        elif key == "size" and "x" in value:
            options["width"], options["height"] = (int(n) for n in value.split("x", 1))
        elif key == "fps" and value.isdigit():
            options["fps"] = int(value)
        elif key in ("mic", "camera", "screen", "muted", "speaking"):
            options[key] = True
        else:
            raise ValueError(f"unknown flag: {flag}")
    return options


def die_with_parent():
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--secret", default=os.environ.get("KESTRANO_ROOM_SECRET", DEFAULT_SECRET))
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING, stream=sys.stderr)
    die_with_parent()

    rooms = RoomServer(args.secret)
    server = await websockets.serve(
        rooms.serve,
        "127.0.0.1",
        0,
        process_request=rooms.check_request,
        max_size=2**22,
        ping_interval=None,
    )
    port = server.sockets[0].getsockname()[1]
    print(json.dumps({"port": port}), flush=True)

    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line or line.strip() == b"quit":
            break
        try:
            reply = await rooms.command(line.decode())
        except Exception as error:  # noqa: BLE001 - a bad command is answered, not fatal
            reply = {"error": str(error)}
        if reply is not None:
            print(json.dumps(reply), flush=True)
    server.close()
    os._exit(0)


if __name__ == "__main__":
    asyncio.run(main())
