"""The peer: a websockets server on loopback that answers every message
with itself. Prints its WebSocket address.
"""

import asyncio

import websockets


async def echo(ws, path):
    async for message in ws:
        await ws.send(message)


async def main():
    server = await websockets.serve(echo, '127.0.0.1', 0, max_size=None)
    port = server.sockets[0].getsockname()[1]
    print('ws://127.0.0.1:%d/' % port, flush=True)
    await asyncio.Future()


asyncio.run(main())
