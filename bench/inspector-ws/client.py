"""Sends COUNT Runtime.evaluate('1') requests one after another over one
WebSocket connection, each waiting for its answer, and prints the round
trips per second.

    client.py WS_URL [COUNT]
"""

import asyncio
import json
import sys
import time

import websockets


async def main(url, count):
    async with websockets.connect(url, max_size=None) as ws:
        # One round trip before the clock starts: the connection is warm.
        await ws.send(json.dumps({'id': 0, 'method': 'Runtime.evaluate',
                                  'params': {'expression': '1'}}))
        await ws.recv()
        start = time.perf_counter()
        for i in range(1, count + 1):
            await ws.send(json.dumps({'id': i, 'method': 'Runtime.evaluate',
                                      'params': {'expression': '1'}}))
            while json.loads(await ws.recv()).get('id') != i:
                pass
        elapsed = time.perf_counter() - start
    print('%.0f' % (count / elapsed))


asyncio.run(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 2000))
