"""Opens the browser's DevTools on `vorn --inspect-brk` and saves a
screenshot of the paused script: the check a new user makes by hand,
scripted. Needs Debian's chromium (not installed by install-deps.sh; see
tools/devtools-screenshot.sh) and python3-websockets.

    devtools_screenshot.py VORN SCRIPT OUT.png
"""

import asyncio
import base64
import json
import re
import socket
import subprocess
import sys
import tempfile
import urllib.request

import websockets


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


async def main(vorn, script, out):
    app = await asyncio.create_subprocess_exec(
        vorn, '--inspect-brk=127.0.0.1:0', script, stderr=asyncio.subprocess.PIPE)
    line = (await asyncio.wait_for(app.stderr.readline(), 20)).decode()
    address = re.search(r'ws://(\S+)', line)[1]
    port = free_port()
    profile = tempfile.mkdtemp(prefix='vorn-devtools-')
    browser = subprocess.Popen(
        ['chromium', '--headless=new', '--no-sandbox', '--disable-gpu',
         '--user-data-dir=' + profile, '--remote-debugging-port=%d' % port,
         '--window-size=1400,900', 'about:blank'],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                version = json.load(urllib.request.urlopen(
                    'http://127.0.0.1:%d/json/version' % port))
                break
            except OSError:
                await asyncio.sleep(0.1)
        async with websockets.connect(version['webSocketDebuggerUrl'], max_size=None) as ws:
            ids = iter(range(1, 1000))

            async def call(method, session=None, **params):
                call_id = next(ids)
                message = {'id': call_id, 'method': method, 'params': params}
                if session:
                    message['sessionId'] = session
                await ws.send(json.dumps(message))
                while True:
                    reply = json.loads(await ws.recv())
                    if reply.get('id') == call_id:
                        return reply.get('result', reply)

            # The browser serves its bundled front end over its own
            # debugging port; a devtools:// page cannot be opened from here.
            url = ('http://127.0.0.1:%d/devtools/js_app.html?experiments=true'
                   '&v8only=true&ws=%s' % (port, address))
            target = await call('Target.createTarget', url=url)
            session = (await call('Target.attachToTarget', targetId=target['targetId'],
                                  flatten=True))['sessionId']
            # DevTools connects, releases the start and shows the pause.
            await asyncio.sleep(8)
            shot = await call('Page.captureScreenshot', session, format='png')
            with open(out, 'wb') as f:
                f.write(base64.b64decode(shot['data']))
    finally:
        browser.kill()
        app.kill()
    print(out)


asyncio.run(main(*sys.argv[1:4]))
