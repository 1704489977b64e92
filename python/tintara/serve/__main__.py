"""python3 -m tintara.serve: the profile maker's page on this machine."""

import argparse
import ipaddress
import secrets
import sys


def needs_token(host):
    """Whether a page served on host is open to other machines, and so
    answers only requests that carry the token."""
    try:
        return not ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host != "localhost"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="tintara serve",
        description="A page for making a profile from the scan of a chart, on this machine.")
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (default 127.0.0.1, this machine only); any other "
                             "opens the page only with the token in the address printed")
    parser.add_argument("--port", type=int, default=8765, help="the port (default 8765; 0: any free one)")
    parser.add_argument("--max-upload", type=int, default=2048, metavar="MB",
                        help="the largest scan accepted, in MB (default 2048)")
    parser.add_argument("--fit-threads", type=int, default=None, metavar="N",
                        help="threads of a fit (default: the processors this process may use)")
    args = parser.parse_args(argv)

    import uvicorn

    from .app import create_app
    from .sessions import Sessions

    token = secrets.token_urlsafe(24) if needs_token(args.host) else None
    app = create_app(token=token, max_upload_mb=args.max_upload, sessions=Sessions(fit_threads=args.fit_threads))

    config = uvicorn.Config(app, host=args.host, port=args.port, log_level="warning", lifespan="on")
    server = uvicorn.Server(config)

    # The address, once the socket is bound (port 0 picks one).
    original = server.startup

    async def startup(sockets=None):
        await original(sockets=sockets)
        port = args.port
        for s in server.servers:
            for sock in s.sockets:
                port = sock.getsockname()[1]
        shown = args.host if ":" not in args.host else "[%s]" % args.host
        url = "http://%s:%d/" % (shown, port) + ("?token=" + token if token else "")
        print("tintara serve: open %s" % url, flush=True)
        print("tintara serve: Ctrl+C stops it; every upload is removed then", flush=True)

    server.startup = startup
    server.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
