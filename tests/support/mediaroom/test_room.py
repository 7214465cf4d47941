#!/usr/bin/python3
"""Checks of the test media room with WebRTC peers of our own (aiortc) that
speak its signalling: sound and pictures go through it, and the room's
leaves, updates and refusals are the ones its clients act on."""

import asyncio
import base64
import hashlib
import hmac
import json
import os
import subprocess
import sys
import time
import unittest

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError
import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import room as roommodule  # noqa: E402  (compiles the messages)

pb = roommodule.pb
WAIT = 20


def token(identity, room, secret=roommodule.DEFAULT_SECRET):
    def part(data):
        return base64.urlsafe_b64encode(json.dumps(data).encode()).rstrip(b"=").decode()

    head = part({"alg": "HS256", "typ": "JWT"})
    body = part({"sub": identity, "exp": int(time.time()) + 600, "video": {"room": room, "roomJoin": True}})
    signature = hmac.new(secret.encode(), f"{head}.{body}".encode(), hashlib.sha256).digest()
    return f"{head}.{body}." + base64.urlsafe_b64encode(signature).rstrip(b"=").decode()


def sections(sdp):
    """(kind, mid) of each media section, in order."""
    found = []
    for section in sdp.split("\nm=")[1:]:
        mid = next((line.strip()[len("a=mid:"):] for line in section.splitlines() if line.startswith("a=mid:")), None)
        found.append((section.split()[0], mid))
    return found


Tone = roommodule.Tone
Picture = roommodule.Picture


class Peer:
    """One participant: a publisher and a subscriber connection."""

    def __init__(self, port, identity, room):
        self.port = port
        self.identity = identity
        self.room = room
        self.publisher = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.subscriber = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.subscriber.on("track", self.on_track)
        self.responses = []
        self.received = {}  # track sid -> {"frames", "level"}
        self.published = {}  # cid -> track sid
        self.arrived = asyncio.Event()
        self.tasks = []
        self.answering = asyncio.Event()  # cleared: answers wait, as from a slow client
        self.answering.set()
        self.offers = []  # (offer's sections, its answer's) as the client saw them
        self.offered_while_held = 0

    async def join(self):
        self.ws = await websockets.connect(
            f"ws://127.0.0.1:{self.port}/rtc?sdk=test&protocol=16",
            extra_headers={"Authorization": "Bearer " + token(self.identity, self.room)},
        )
        self.tasks.append(asyncio.ensure_future(self.listen()))
        self.joined = (await self.wait_for("join")).join

    async def send(self, **fields):
        await self.ws.send(pb.Request(**fields).SerializeToString())

    async def listen(self):
        try:
            async for data in self.ws:
                response = pb.Response()
                response.ParseFromString(data)
                if response.WhichOneof("message") == "offer":
                    await self.answer(response.offer)
                self.responses.append(response)
                self.arrived.set()
        except websockets.ConnectionClosed:
            pass

    async def wait_for(self, kind, check=lambda message: True):
        deadline = time.monotonic() + WAIT
        while True:
            for response in self.responses:
                if response.WhichOneof("message") == kind and check(getattr(response, kind)):
                    return response
            self.arrived.clear()
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{self.identity}: no {kind} in {[r.WhichOneof('message') for r in self.responses]}")
            try:
                await asyncio.wait_for(self.arrived.wait(), left)
            except asyncio.TimeoutError:
                pass

    async def publish(self, track, source):
        kind = pb.AUDIO if track.kind == "audio" else pb.VIDEO
        self.publisher.addTrack(track)
        await self.send(add_track=pb.AddTrack(cid=track.id, name=track.kind, type=kind, source=source))
        published = await self.wait_for("track_published", lambda m: m.cid == track.id)
        self.published[track.id] = published.track_published.track.sid
        await self.offer()

    async def offer(self, trackless_receivers=False):
        """Offers what the publisher sends; with `trackless_receivers` its
        sections that send nothing name no track, as a browser's do."""
        offer = await self.publisher.createOffer()
        await self.publisher.setLocalDescription(offer)
        count = sum(1 for r in self.responses if r.WhichOneof("message") == "answer")
        sdp = self.publisher.localDescription.sdp
        if trackless_receivers:
            sdp = "\nm=".join(
                section if "a=recvonly" not in section
                else "\n".join(line for line in section.split("\n") if not line.startswith("a=msid:"))
                for section in sdp.split("\nm=")
            )
        await self.send(offer=pb.Description(type="offer", sdp=sdp, id=count + 1))
        answer = await self.wait_for("answer", lambda m: m.id == count + 1)
        await self.publisher.setRemoteDescription(RTCSessionDescription(answer.answer.sdp, "answer"))

    async def answer(self, offer):
        if not self.answering.is_set():
            self.offered_while_held += 1
        await self.answering.wait()
        await self.subscriber.setRemoteDescription(RTCSessionDescription(offer.sdp, "offer"))
        answer = await self.subscriber.createAnswer()
        await self.subscriber.setLocalDescription(answer)
        self.offers.append((sections(offer.sdp), sections(self.subscriber.localDescription.sdp)))
        await self.send(answer=pb.Description(type="answer", sdp=self.subscriber.localDescription.sdp, id=offer.id))

    def offers_out_of_order(self):
        """Offers that a client of the media-room service refuses: each must
        keep the sections of the offer and the answer before it, in order."""
        return [
            index
            for index in range(1, len(self.offers))
            if any(self.offers[index][0][: len(before)] != before for before in self.offers[index - 1])
        ]

    def on_track(self, track):
        stats = {"frames": 0, "level": 0.0}
        self.received[track.id] = stats

        async def consume():
            try:
                while True:
                    frame = await track.recv()
                    stats["frames"] += 1
                    if track.kind == "audio":
                        samples = frame.to_ndarray().astype("float64") / 32768.0
                        stats["level"] = float((samples**2).mean() ** 0.5)
            except MediaStreamError:
                pass

        self.tasks.append(asyncio.ensure_future(consume()))

    async def until(self, condition):
        deadline = time.monotonic() + WAIT
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"{self.identity}: condition not met; received {self.received}, "
                    f"{self.publisher.connectionState}/{self.subscriber.connectionState}"
                )
            await asyncio.sleep(0.05)

    def updates_of(self, sid):
        return [p for r in self.responses if r.WhichOneof("message") == "update" for p in r.update.participants if p.sid == sid]

    async def close(self):
        for task in self.tasks:
            task.cancel()
        await self.ws.close()
        await self.publisher.close()
        await self.subscriber.close()


class RoomProcess:
    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "room.py")],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.port = json.loads(self.process.stdout.readline())["port"]

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


class RoomTest(unittest.IsolatedAsyncioTestCase):
    def setUp(self):
        self.room = RoomProcess()
        self.peers = []

    async def asyncTearDown(self):
        for peer in self.peers:
            await peer.close()

    def tearDown(self):
        self.room.stop()

    async def peer(self, identity, room="call-1"):
        peer = Peer(self.room.port, identity, room)
        self.peers.append(peer)
        await peer.join()
        return peer

    async def command(self, line):
        return await asyncio.get_running_loop().run_in_executor(None, self.room.command, line)

    async def test_two_participants_hear_and_see_each_other(self):
        alice = await self.peer("u1")
        bob = await self.peer("u2")
        self.assertEqual([p.identity for p in bob.joined.other_participants], ["u1"])
        self.assertEqual(list(bob.joined.ice_servers), [])
        self.assertGreater(bob.joined.ping_interval, 0)
        for peer, colour in ((alice, (255, 0, 0)), (bob, (0, 0, 255))):
            await peer.publish(Tone(), pb.MICROPHONE)
            await peer.publish(Picture(colour), pb.CAMERA)
        for listener, speaker in ((alice, bob), (bob, alice)):
            audio, video = speaker.published.values()
            await listener.until(lambda: listener.received.get(audio, {}).get("level", 0) > 0.05)
            await listener.until(lambda: listener.received.get(video, {}).get("frames", 0) >= 10)
        # The stream id names the publisher, so a client finds whose track it is.
        bob_sid = bob.joined.participant.sid
        streams = [t.receiver.track for t in alice.subscriber.getTransceivers()]
        self.assertTrue(all(track.id in bob.published.values() for track in streams if track))
        self.assertIn(f"a=msid:{bob_sid}|", alice.subscriber.remoteDescription.sdp)
        # Both speak a tone, so both are speakers.
        await alice.wait_for("speakers_changed", lambda m: {s.sid for s in m.speakers if s.active} >= {bob_sid})
        listed = (await self.command("participants call-1"))["participants"]
        self.assertEqual([p["identity"] for p in listed], ["u1", "u2"])
        self.assertEqual([t["source"] for t in listed[0]["tracks"]], ["microphone", "camera"])
        self.assertTrue(all(t["frames"] > 0 for p in listed for t in p["tracks"]))

    async def test_participants_of_the_room_process(self):
        for n in range(3, 8):
            reply = await self.command(f"add call-1 u{n} mic camera" + (" speaking" if n == 3 else ""))
            self.assertTrue(reply["ok"])
        self.assertEqual(len(reply["colour"]), 6)
        self.assertIn("error", await self.command("add call-1 u12 sideways"))
        self.assertFalse((await self.command("mute call-1 nobody on"))["ok"])
        alice = await self.peer("u1")
        others = alice.joined.other_participants
        self.assertEqual([p.identity for p in others], [f"u{n}" for n in range(3, 8)])
        self.assertTrue(all([t.source for t in p.tracks] == [pb.MICROPHONE, pb.CAMERA] for p in others))
        cora = others[0]
        tone, picture = (t.sid for t in cora.tracks)
        await alice.until(lambda: alice.received.get(tone, {}).get("level", 0) > 0.05)
        await alice.until(lambda: alice.received.get(picture, {}).get("frames", 0) >= 10)
        await alice.until(lambda: len(alice.received) == 10)
        await alice.wait_for("speakers_changed", lambda m: [s.sid for s in m.speakers if s.active] == [cora.sid])
        # One who joins later reaches those already there.
        self.assertTrue((await self.command("add call-1 u8 mic camera"))["ok"])
        await alice.until(lambda: len(alice.received) == 12)
        await alice.until(lambda: all(stats["frames"] > 0 for stats in alice.received.values()))

        # Silence, a mute and leaving reach the others as from any participant.
        alice.responses.clear()
        self.assertTrue((await self.command("speak call-1 u3 off"))["ok"])
        await alice.wait_for("speakers_changed", lambda m: any(s.sid == cora.sid and not s.active for s in m.speakers))
        await alice.until(lambda: alice.received[tone]["level"] < 0.001)
        self.assertTrue((await self.command("mute call-1 u4 on"))["ok"])
        await alice.wait_for("update", lambda m: any(p.identity == "u4" and p.tracks[0].muted for p in m.participants))
        self.assertTrue((await self.command("remove call-1 u5"))["ok"])
        await alice.wait_for(
            "update",
            lambda m: any(p.identity == "u5" and p.state == pb.Participant.DISCONNECTED for p in m.participants),
        )
        listed = (await self.command("participants call-1"))["participants"]
        self.assertEqual(len(listed), 6)
        self.assertNotIn("u5", [p["identity"] for p in listed])

    async def test_subscriber_offers_wait_for_answers_and_keep_their_order(self):
        alice = await self.peer("u1")
        alice.answering.clear()
        self.assertTrue((await self.command("add call-1 u3 mic camera"))["ok"])
        await alice.until(lambda: alice.offered_while_held == 1)
        # Comings and goings while her answer is late wait for it, and a
        # track that came and went before the next offer is never offered.
        for line in ("add call-1 u4 mic camera", "remove call-1 u3", "add call-1 u5 camera",
                     "add call-1 u6 mic", "remove call-1 u6", "participants call-1"):
            self.assertNotIn("error", await self.command(line))
        self.assertEqual(alice.offered_while_held, 1)
        alice.answering.set()
        listed = (await self.command("participants call-1"))["participants"]
        wanted = {t["sid"] for p in listed if p["identity"] != "u1" for t in p["tracks"]}
        self.assertEqual(len(wanted), 3)
        await alice.until(lambda: all(alice.received.get(sid, {}).get("frames", 0) >= 5 for sid in wanted))
        self.assertEqual(alice.offers_out_of_order(), [])
        # u6's microphone never had a section; u3's two stay, inactive.
        self.assertEqual(len(alice.offers[-1][0]), 5)
        self.assertEqual(len(alice.received), 5)

    async def test_mute_unpublish_and_leave_reach_the_others(self):
        alice = await self.peer("u1")
        bob = await self.peer("u2")
        await alice.publish(Tone(), pb.MICROPHONE)
        alice_sid = alice.joined.participant.sid
        track_sid = next(iter(alice.published.values()))
        await bob.wait_for("speakers_changed", lambda m: any(s.sid == alice_sid and s.active for s in m.speakers))

        await alice.send(mute=pb.Mute(sid=track_sid, muted=True))
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and p.tracks and p.tracks[0].muted for p in m.participants))
        # Muted, the tone no longer counts: the room says she stopped.
        await bob.wait_for("speakers_changed", lambda m: any(s.sid == alice_sid and not s.active for s in m.speakers))
        bob.responses.clear()
        await alice.send(mute=pb.Mute(sid=track_sid, muted=False))
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and p.tracks and not p.tracks[0].muted for p in m.participants))

        # A track no longer sent in her offer is unpublished for the others.
        screen = Picture((0, 255, 0))
        await alice.publish(screen, pb.SCREEN_SHARE)
        screen_sid = alice.published[screen.id]
        await bob.until(lambda: bob.received.get(screen_sid, {}).get("frames", 0) >= 5)
        bob.responses.clear()
        sender = next(t for t in alice.publisher.getTransceivers() if t.sender.track is screen)
        sender.sender.replaceTrack(None)
        sender.direction = "inactive"
        await alice.offer()
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and [t.sid for t in p.tracks] == [track_sid] for p in m.participants))
        listed = (await self.command("participants call-1"))["participants"]
        self.assertEqual([t["source"] for t in listed[0]["tracks"]], ["microphone"])

        # A camera stopped before her first offer for it: that offer brings
        # a new section that sends nothing and names no track, and the room
        # takes the camera it listed back.
        await alice.send(add_track=pb.AddTrack(cid="camera", name="video", type=pb.VIDEO, source=pb.CAMERA))
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and len(p.tracks) == 2 for p in m.participants))
        bob.responses.clear()
        alice.publisher.addTransceiver("video", direction="recvonly")
        await alice.offer(trackless_receivers=True)
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and [t.sid for t in p.tracks] == [track_sid] for p in m.participants))
        listed = (await self.command("participants call-1"))["participants"]
        self.assertEqual([t["source"] for t in listed[0]["tracks"]], ["microphone"])

        await alice.send(leave=pb.Leave(reason=pb.CLIENT_INITIATED))
        await bob.wait_for("update", lambda m: any(p.sid == alice_sid and p.state == pb.Participant.DISCONNECTED for p in m.participants))
        self.assertEqual([p["identity"] for p in (await self.command("participants call-1"))["participants"]], ["u2"])

    async def test_the_room_ends_sessions(self):
        # The same identity again: the older session is told why it ends.
        first = await self.peer("u1")
        other = await self.peer("u2")
        await self.peer("u1")
        leave = await first.wait_for("leave")
        self.assertEqual(leave.leave.reason, pb.DUPLICATE_IDENTITY)
        self.assertFalse(leave.leave.can_reconnect)
        self.assertEqual([p["identity"] for p in (await self.command("participants call-1"))["participants"]], ["u2", "u1"])
        # A removed room ends every session in it, and only there.
        elsewhere = await self.peer("u3", room="call-2")
        heard = len(other.responses)
        self.assertEqual(await self.command("remove-room call-1"), {"ok": True})
        self.assertEqual((await other.wait_for("leave")).leave.reason, pb.ROOM_DELETED)
        # The room ends for all at once: nobody is told of the others leaving.
        self.assertEqual([r.WhichOneof("message") for r in other.responses[heard:]], ["leave"])
        self.assertEqual((await self.command("participants call-1"))["participants"], [])
        self.assertEqual(len((await self.command("participants call-2"))["participants"]), 1)
        self.assertFalse(any(r.WhichOneof("message") == "leave" for r in elsewhere.responses))

    async def test_pings_and_refusals(self):
        peer = await self.peer("u1")
        await peer.send(ping_req=pb.Ping(timestamp=1234))
        pong = await peer.wait_for("pong_resp")
        self.assertEqual(pong.pong_resp.last_ping_timestamp, 1234)
        await peer.send(ping=77)
        await peer.wait_for("pong")

        def status(path, key):
            headers = {"Authorization": "Bearer " + key} if key else {}
            return websockets.connect(f"ws://127.0.0.1:{self.room.port}{path}", extra_headers=headers)

        cases = [
            ("/rtc", token("u1", "call-1", secret="other"), 401),
            ("/rtc", "", 401),
            ("/rtc", "not.a.token", 401),
            ("/rtc/v1?join_request=AAAA", token("u1", "call-1"), 404),
            ("/elsewhere", token("u1", "call-1"), 404),
        ]
        for path, key, code in cases:
            with self.subTest(path=path, key=key[:8]):
                with self.assertRaises(websockets.InvalidStatusCode) as refused:
                    await status(path, key)
                self.assertEqual(refused.exception.status_code, code)
        # A resume of a session the room does not keep is answered with a
        # leave that sends the client to join again.
        async with status("/rtc?reconnect=1&sid=PA_x", token("u1", "call-1")) as ws:
            response = pb.Response()
            response.ParseFromString(await ws.recv())
            self.assertEqual(response.leave.reason, pb.STATE_MISMATCH)
            self.assertTrue(response.leave.can_reconnect)
            self.assertEqual(response.leave.action, pb.Leave.RECONNECT)


if __name__ == "__main__":
    unittest.main()
