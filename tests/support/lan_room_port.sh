# Sourced by the shell scripts that start LAN races between corvin
# processes. Prints a room port whose search port (one below) is free as
# well, or nothing when none of 200 tries is free.
free_room_port() {
  python3 -c '
import random, socket
for _ in range(200):
    p = random.randint(20000, 60000)
    try:
        for q in (p, p - 1):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("", q))
            s.close()
        print(p)
        break
    except OSError:
        pass
'
}
